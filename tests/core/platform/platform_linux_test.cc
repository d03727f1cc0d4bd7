#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/platform/platform.h"
#include "core/util/fs.h"
#include "support/env.h"
#include "support/sandbox.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

TEST(LinuxPlatform, FoldersOfTheUser) {
  auto saved_xdg = test::get_env("XDG_DATA_HOME");
  auto saved_home = test::get_env("HOME");
  test::set_env("HOME", "/home/иван");
  test::unset_env("XDG_DATA_HOME");
  EXPECT_EQ(platform::local_app_data(), fs::path("/home/иван/.local/share"));
  test::set_env("XDG_DATA_HOME", "/data/xdg");
  EXPECT_EQ(platform::local_app_data(), fs::path("/data/xdg"));
  test::set_env("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_EQ(platform::local_app_data(), fs::path("/home/иван/.local/share"));
  test::put_env("XDG_DATA_HOME", saved_xdg);
  test::put_env("HOME", saved_home);
  std::error_code ec;
  EXPECT_TRUE(fs::is_directory(platform::temp_folder(), ec));
  EXPECT_EQ(platform::library_folder(), exe_dir() / "lib");
}

TEST(LinuxPlatform, TheBrowserOpenerSaysWhetherItStarted) {
  test::Sandbox box;
  // An opener that notes its argument's length.
  auto opener = box.write("bin/xdg-open", "#!/bin/sh\nprintf %s \"$1\" | wc -c > \"$(dirname \"$0\")/seen\"\n");
  ::chmod(opener.c_str(), 0755);
  auto saved_path = test::get_env("PATH");
  test::set_env("PATH", (box.root() / "bin").string() + ":/usr/bin:/bin");
  EXPECT_TRUE(platform::open_browser("https://t.me/"));
  // Longer than any program may be started with: nothing opened, and the
  // caller hears so.
  EXPECT_FALSE(platform::open_browser("https://market.csgo.com/" + std::string(1 << 20, 'a')));
  test::set_env("PATH", (box.root() / "nothing").string());
  EXPECT_FALSE(platform::open_browser("https://t.me/"));
  test::put_env("PATH", saved_path);
}

}  // namespace
}  // namespace orv
