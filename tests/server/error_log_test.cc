#include "server/error_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/platform/platform.h"
#include "support/sandbox.h"

namespace orv::server {
namespace {

TEST(ErrorLog, RotatesOnlyAFileLargerThanTheLimit) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  } cases[] = {{ERROR_LOG_LIMIT - 1, false}, {ERROR_LOG_LIMIT, false}, {ERROR_LOG_LIMIT + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    test::Sandbox box;
    box.write("data/errors.log.old", "older");
    box.write("data/errors.log", std::string(c.size, 'e'));
    EXPECT_EQ(rotate_error_log(box.data()), c.rotated);
    auto old_size = std::filesystem::file_size(box.data() / "errors.log.old");
    EXPECT_EQ(old_size, c.rotated ? c.size : 5u);
    EXPECT_EQ(std::filesystem::exists(box.data() / "errors.log"), !c.rotated);
  }
}

TEST(ErrorLog, OpeningAppendsTheStartHeaderAndTakesOverStandardError) {
  test::Sandbox box;
  box.write("data/errors.log", "earlier run\n");
  // The log takes over the process's standard streams, so do it in a child.
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = open_error_log(box.data());
    std::fprintf(stderr, "a trace line\n");
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string log = box.read("data/errors.log");
  EXPECT_EQ(log.rfind("earlier run\n\n===== запуск ", 0), 0u) << log;
  EXPECT_NE(log.find(" =====\na trace line\n"), std::string::npos) << log;
}

TEST(ErrorLog, ABigLogIsSetAsideAndANewOneBegins) {
  test::Sandbox box;
  box.write("data/errors.log", std::string(ERROR_LOG_LIMIT + 1, 'e'));
  pid_t pid = fork();
  if (pid == 0) _exit(open_error_log(box.data()) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(std::filesystem::file_size(box.data() / "errors.log.old"), ERROR_LOG_LIMIT + 1);
  EXPECT_EQ(box.read("data/errors.log").rfind("\n===== запуск ", 0), 0u);
}

TEST(InstalledBuild, KnownByTheMarkerBesideTheExecutable) {
  test::Sandbox box;
  EXPECT_FALSE(platform::is_installed_build(box.root()));
  box.write("orvane.installed", "marker");
  EXPECT_TRUE(platform::is_installed_build(box.root()));
}

}  // namespace
}  // namespace orv::server
