#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/memory.h"
#include "core/platform/platform.h"
#include "core/util/fs.h"
#include "support/env.h"
#include "support/sandbox.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVN_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVN_OWN_ALLOCATOR 1
#endif
#endif

long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A thread that once freed a large block, then filled its heap with
// mid-sized ones and freed them, gives that memory back to the system: with
// glibc's sliding thresholds the 16 MiB block raised the free space a heap's
// top may keep to 32 MiB, and the 24 MiB stayed resident.
TEST(Allocator, AHeapsFreedTopGoesBackAfterALargeBlockWasFreed) {
#ifdef ORVN_OWN_ALLOCATOR
  GTEST_SKIP() << "a sanitizer's allocator is in use";
#endif
  platform::tune_allocator();
  const long before = resident_kib();
  std::thread([] {
    constexpr size_t kLarge = 16 << 20, kBlock = 256 << 10;
    {
      std::unique_ptr<char[]> large(new char[kLarge]);
      std::memset(large.get(), 1, kLarge);
    }
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 96; ++i) {
      blocks.emplace_back(new char[kBlock]);
      std::memset(blocks.back().get(), 1, kBlock);
    }
    while (!blocks.empty()) blocks.pop_back();  // the newest first, so the free space ends at the top
  }).join();
  const long after = resident_kib();
  EXPECT_LT(after - before, 4 * 1024) << "resident before " << before << " KiB, after " << after << " KiB";
}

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
