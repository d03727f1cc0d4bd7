#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/data/data_dir.h"
#include "core/util/fs.h"
#include "support/env.h"
#include "support/sandbox.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// A user or folder name in Cyrillic (or Chinese) must work at every file
// call: on Windows the names go to the system as UTF-16.
TEST(Files, WorkUnderNonLatinFolderNames) {
  test::Sandbox box;
  for (const char* name : {"Пользователь Тест/данные", "用户/数据"}) {
    fs::path dir = box.root() / utf8_path(name);
    fs::path file = dir / utf8_path("настройки.json");
    write_file_atomic(file, "{\"lang\": \"ru\"}");
    EXPECT_EQ(read_file(file), "{\"lang\": \"ru\"}") << name;
    EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp")) << name;
    write_file_atomic(file, "{}");
    EXPECT_EQ(read_file(file), "{}") << name;

    fs::path log = dir / "errors.log";
    append_file(log, "первая\n");
    append_file(log, "вторая\n");
    EXPECT_EQ(read_file(log), "первая\nвторая\n") << name;
    write_file_direct(dir / "fx.json", "{\"rate\": 90.5}");
    EXPECT_EQ(read_file(dir / "fx.json"), "{\"rate\": 90.5}") << name;
    EXPECT_TRUE(file_mtime(file).has_value()) << name;

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(path_utf8(e.path().filename()));
    EXPECT_EQ(names, (std::set<std::string>{"настройки.json", "errors.log", "fx.json"})) << name;
  }
}

TEST(Files, MissingFoldersAndFilesReadAsNothing) {
  test::Sandbox box;
  EXPECT_FALSE(read_file(box.root() / utf8_path("нет/такого.json")).has_value());
  EXPECT_FALSE(file_mtime(box.root() / "missing.json").has_value());
  // A folder is not a file.
  EXPECT_FALSE(read_file(box.root()).has_value());
}

TEST(Files, DataFolderFromTheEnvironmentKeepsItsName) {
  test::Sandbox box;
  set_data_dir({});
  auto saved = test::get_env("ORVN_DATA_DIR");
  std::string dir = path_utf8(box.root() / utf8_path("Мои данные"));
  test::set_env("ORVN_DATA_DIR", dir);
  EXPECT_EQ(path_utf8(data_dir()), dir);
  write_file_atomic(data_path("settings.json"), "{}");
  EXPECT_EQ(read_file(utf8_path(dir) / "settings.json"), "{}");
  test::put_env("ORVN_DATA_DIR", saved);
}

TEST(Files, Utf8PathsRoundTrip) {
  for (const char* s : {"C:/Users/Иван/AppData", "/home/ivan/данные", "数据/文件.json", "plain"})
    EXPECT_EQ(path_utf8(utf8_path(s)), s);
}

}  // namespace
}  // namespace orv
