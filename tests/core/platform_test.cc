// The platform layer's process services on this system.
#include "core/platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/platform/command_line.h"
#include "core/util/fs.h"
#include "core/util/json.h"
#include "support/python.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsCommandLine, QuotesAsPythonsList2cmdline) {
  std::vector<std::vector<std::string>> cases = {
      {"C:\\Users\\Иван\\AppData\\Local\\Temp\\Orvane_update\\Orvane Setup 1.0.1.exe", "/SILENT",
       "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"},
      {"plain", "", "two words", "tab\there"},
      {"a\"b", "back\\slash", "trailing\\", "quoted \"inner\" text", "end with space\\ ", "x\\\\\"y"},
      {"\\\\server\\share dir\\", "\"", "\\\""},
  };
  Json all = Json::array();
  for (const auto& c : cases) all.push_back(c);
  Json expected = parse_json(
      test::run_python("import json, subprocess, sys\n"
                       "cases = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                       "sys.stdout.write(json.dumps([subprocess.list2cmdline(c) for c in cases]))\n",
                       dump_compact(all)));
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(windows_command_line(cases[i]), expected[i]) << i;
}

TEST(PerUserProgramsDir, IsTheDataHomesOrvaneFolder) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(per_user_programs_dir(), fs::path("/data/home/orvane"));
  ::setenv("XDG_DATA_HOME", "", 1);
  ::setenv("HOME", "/home/trader", 1);
  EXPECT_EQ(per_user_programs_dir(), fs::path("/home/trader/.local/share/orvane"));
  ::setenv("XDG_DATA_HOME", "relative/share", 1);
  EXPECT_EQ(per_user_programs_dir(), fs::path("/home/trader/.local/share/orvane"));
  old_xdg ? ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(StartDetached, RunsTheFileInASessionOfItsOwnWithNothingInherited) {
  test::Sandbox box;
  fs::path report = box.root() / "report.txt";
  // A downloaded file: written without the executable bit.
  fs::path program =
      box.write("Orvane Setup 1.0.1.exe",
                "#!/bin/sh\n"
                "{ printf '%s|' \"$@\"; echo; ps -o sid= -p $$; ls /proc/$$/fd; readlink /proc/$$/fd/0; }"
                " > '" +
                    report.string() +
                    ".tmp'\n"
                    "mv '" +
                    report.string() + ".tmp' '" + report.string() + "'\n");
  // A descriptor of ours that must not reach the child.
  int fd = ::fcntl(1, F_DUPFD, 40);
  ASSERT_GE(fd, 40);
  start_detached(program, {"/SILENT", "/RELAUNCH=1", "two words"});
  ASSERT_TRUE(test::wait_for([&] { return fs::exists(report); }, 10));
  ::close(fd);
  std::string text = *read_file(report);
  auto lines = [&] {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      out.push_back(text.substr(pos, end - pos));
      pos = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }();
  ASSERT_GE(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "/SILENT|/RELAUNCH=1|two words|");
  EXPECT_NE(std::stol(lines[1]), static_cast<long>(::getsid(0))) << "still in our session";
  EXPECT_EQ(lines.back(), "/dev/null");
  for (size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_NE(std::stoi(lines[i]), fd) << text;

  EXPECT_THROW(start_detached(box.root() / "missing.exe", {}), std::runtime_error);
}

}  // namespace
}  // namespace orv::platform
