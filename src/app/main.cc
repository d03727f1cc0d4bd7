#include <cstdio>
#include <string>
#include <vector>

#include "app/modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  using namespace orv::app;
  switch (read_command_line(args)) {
    case Command::help:
      print_help();
      return 0;
    case Command::version:
      print_version();
      return 0;
    case Command::refused:
      return 2;
    case Command::notify:
      end_process(run_notify_mode());
    case Command::headless:
      end_process(run_headless(args));
    case Command::window:
      end_process(run_window_mode());
  }
  return 0;
}
