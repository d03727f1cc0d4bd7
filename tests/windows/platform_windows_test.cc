// The Windows platform layer, run under Wine by scripts/test-windows.sh.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core/platform/platform.h"
#include "core/platform/thread_name.h"
#include "core/platform/wide_windows.h"
#include "core/util/fs.h"
#include "support/env.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// The thread list of the end-of-program check: a thread of this process is
// in it while it runs and gone once joined (naming it never fails).
TEST(WindowsPlatform, TheThreadListShowsAThreadUntilItIsJoined) {
  // "<id>" or "<id> <name>".
  auto line_of = [](DWORD id) -> std::optional<std::string> {
    for (const auto& t : platform::process_threads())
      if (t == std::to_string(id) || t.rfind(std::to_string(id) + " ", 0) == 0) return t;
    return std::nullopt;
  };
  auto has = [&](DWORD id) { return line_of(id).has_value(); };
  EXPECT_TRUE(has(::GetCurrentThreadId()));
  std::atomic<DWORD> id{0};
  std::atomic<bool> release{false};
  std::thread t([&] {
    platform::name_this_thread("test");
    id = ::GetCurrentThreadId();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(test::wait_for([&] { return id.load() != 0; }, 10));
  EXPECT_TRUE(has(id.load()));
  // Named where the system keeps thread names (Windows 10 and later).
  auto line = line_of(id.load());
  if (line && line->find(' ') != std::string::npos) EXPECT_EQ(*line, std::to_string(id.load()) + " orvn:test");
  release = true;
  t.join();
  EXPECT_TRUE(test::wait_for([&] { return !has(id.load()); }, 10));
}

TEST(WindowsPlatform, InstalledBuildIsTheExecutableInTheProgramsFolder) {
  test::Sandbox box;
  ASSERT_FALSE(platform::local_app_data().empty());
  fs::path programs = platform::local_app_data() / L"Programs" / L"Orvane";
  EXPECT_EQ(programs.filename(), L"Orvane");
  EXPECT_EQ(programs.parent_path().filename(), L"Programs");
  EXPECT_TRUE(platform::is_installed_build(programs));
  // Letter case and separators do not matter, a trailing separator neither.
  std::wstring upper = programs.wstring();
  ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  for (wchar_t& c : upper) c = c == L'\\' ? L'/' : c;
  EXPECT_TRUE(platform::is_installed_build(fs::path(upper + L"/")));
  EXPECT_FALSE(platform::is_installed_build(programs / "bin"));
  EXPECT_FALSE(platform::is_installed_build(box.root()));
  // The marker file of other layouts still counts.
  box.write("orvane.installed", "");
  EXPECT_TRUE(platform::is_installed_build(box.root()));
}

TEST(WindowsPlatform, FoldersOfTheSystem) {
  std::error_code ec;
  EXPECT_TRUE(fs::is_directory(platform::temp_folder(), ec));
  EXPECT_FALSE(platform::local_app_data().empty());
  EXPECT_EQ(platform::library_folder(), exe_dir());
  EXPECT_EQ(platform::os_description().rfind("Windows ", 0), 0u) << platform::os_description();
  auto lang = platform::ui_language();
  ASSERT_TRUE(lang.has_value());
  EXPECT_GE(lang->size(), 2u);
}

TEST(WindowsPlatform, ZoneMarksOfLibrariesAreRemoved) {
  test::Sandbox box;
  fs::path dir = box.root() / utf8_path("Программы");
  auto mark = [](const fs::path& file) {
    std::ofstream(file, std::ios::binary) << "MZ";
    std::wstring stream = file.wstring() + L":Zone.Identifier";
    HANDLE h = ::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    ::WriteFile(h, "[ZoneTransfer]\r\nZoneId=3\r\n", 26, &n, nullptr);
    ::CloseHandle(h);
    return true;
  };
  auto marked = [](const fs::path& file) {
    std::wstring stream = file.wstring() + L":Zone.Identifier";
    return ::GetFileAttributesW(stream.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "data");
  if (!mark(dir / "orvane.exe")) GTEST_SKIP() << "this file system keeps no alternate data streams";
  ASSERT_TRUE(mark(dir / "sub" / "LIBZIP.DLL"));
  ASSERT_TRUE(mark(dir / "notes.txt"));
  ASSERT_TRUE(mark(dir / "data" / "kept.dll"));
  platform::remove_zone_marks(dir);
  EXPECT_FALSE(marked(dir / "orvane.exe"));
  EXPECT_FALSE(marked(dir / "sub" / "LIBZIP.DLL"));
  EXPECT_TRUE(marked(dir / "notes.txt"));
  EXPECT_TRUE(marked(dir / "data" / "kept.dll"));
  EXPECT_TRUE(fs::exists(dir / "orvane.exe"));
  platform::remove_zone_marks(box.root() / "missing");  // no folder: nothing happens
}

TEST(WindowsPlatform, DetachedProcessGetsItsProgramAndArgumentsWhole) {
  // As the updater starts "Orvane Setup {version}.exe" from the temporary
  // folder: blanks and Cyrillic in the program's path and in an argument.
  test::Sandbox box;
  fs::path system_cmd = fs::path(platform::to_wide(*test::get_env("SystemRoot"))) / L"System32" / L"cmd.exe";
  fs::path program = box.root() / utf8_path("Временная папка") / "Orvane Setup 1.0.1.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(system_cmd, program);
  fs::path made = box.root() / utf8_path("новая папка");
  ASSERT_NO_THROW(platform::start_detached(program, {"/c", "mkdir", path_utf8(made)}));
  EXPECT_TRUE(test::wait_for([&] { return fs::is_directory(made); }, 20.0));
  EXPECT_THROW(platform::start_detached(box.root() / "missing.exe", {}), std::runtime_error);
}

}  // namespace
}  // namespace orv
