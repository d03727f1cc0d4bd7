// Starting the program's own executable in a test, with its output captured.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// build/orvane
std::string program_path();

class Child {
 public:
  // Starts the program with the arguments and extra environment variables.
  // HOME is a folder of this test process unless `env` names one, and
  // XDG_CONFIG_HOME and XDG_DATA_HOME lie under HOME unless `env` names
  // them: no child touches the user's own timers or folders.
  Child(const std::string& exe, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env = {});
  ~Child();  // kills the process if it still runs

  // The next line of standard output (without the line feed), or nullopt when
  // none came within the time-out.
  std::optional<std::string> read_line(double timeout_seconds = 10);
  // Everything left on standard output and standard error until the process ends.
  std::string rest_of_output(double timeout_seconds = 10);
  void signal(int sig);
  // The exit code, or nullopt when it did not end within the time-out.
  std::optional<int> wait(double timeout_seconds = 10);
  pid_t pid() const { return pid_; }
  // Reads lines until the headless ready line "Готово: http://127.0.0.1:{port}  ..."
  // (or its English or Chinese form)
  // (a start-up trace on standard error may come first) and returns the port.
  std::optional<int> ready_port(double timeout_seconds = 20);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  bool reaped_ = false;
  int code_ = -1;
};

}  // namespace orv::test
