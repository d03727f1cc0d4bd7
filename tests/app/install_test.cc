// The installed layout: `cmake --install` lays out the program with its page
// folder and its marker; started from there it keeps its data folder beside
// the installed executable, and only this build writes errors.log.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "core/util/fs.h"
#include "support/offline.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

TEST(InstalledProgram, KeepsItsDataBesideItselfAndWritesTheErrorLog) {
  test::Sandbox box;
  auto prefix = box.root() / "Orvane";
  std::string cmd = "cmake --install '" + std::string(ORVN_BINARY_DIR) + "' --prefix '" + prefix.string() + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(prefix / "orvane"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "static" / "index.html"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "static" / "i18n.json"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "orvane.installed"));

  test::OfflineServices offline;
  std::map<std::string, std::string> env{{"ORVN_DATA_DIR", ""}, {"ORVN_STATIC_DIR", ""}, {"DISPLAY", ""},
                                         {"WAYLAND_DISPLAY", ""}, {"PATH", "/usr/bin:/bin"}};
  // Window mode without a display: the window fails, the browser opener is
  // tried and the message box waits on standard error.
  test::Child window((prefix / "orvane").string(), {}, env);
  ASSERT_TRUE(test::wait_for([&] { return std::filesystem::exists(prefix / "data" / "window_error.log"); }, 30));
  window.signal(SIGKILL);
  window.wait();
  std::string log = *read_file(prefix / "data" / "errors.log");
  EXPECT_EQ(log.rfind("\n===== запуск ", 0), 0u) << log;
  // Headless mode keeps its console: no error log of its own.
  std::filesystem::remove(prefix / "data" / "errors.log");
  env["PORT"] = "0";
  test::Child headless((prefix / "orvane").string(), {"--headless", "--no-browser"}, env);
  auto ready = headless.ready_port();
  ASSERT_TRUE(ready);
  int port = *ready;
  EXPECT_EQ(test::raw_get(port, "/").status, 200);  // the installed page
  headless.signal(SIGINT);
  EXPECT_EQ(headless.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(prefix / "data" / "errors.log"));
}

// On Windows the per-user folder's ACL keeps other accounts away from the
// data folder and its keys; the installer must leave that ACL as it is:
// installed for the user alone, under LOCALAPPDATA, with no command that
// grants rights to others.
TEST(Installer, LeavesThePerUserFoldersAclAsItIs) {
  auto text = read_file(std::filesystem::path(ORVN_SOURCE_DIR) / "installer" / "orvane.nsi");
  ASSERT_TRUE(text);
  std::string lower = *text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("installdir \"$localappdata\\programs\\orvane\""), std::string::npos);
  EXPECT_NE(lower.find("requestexecutionlevel user"), std::string::npos);
  for (const char* widening : {"accesscontrol::", "icacls", "cacls", "takeown", "setacl", "everyone", "s-1-1-0",
                               "s-1-5-32-545", "builtin\\users", "authenticated users"})
    EXPECT_EQ(lower.find(widening), std::string::npos) << widening;
}

}  // namespace
}  // namespace orv
