#include <cstdio>
#include <string>
#include <vector>

#include "app/modes.h"
#include "core/platform/memory.h"

int main(int argc, char** argv) {
  orv::platform::tune_allocator();
  std::vector<std::string> args(argv + 1, argv + argc);
  using namespace orv::app;
  note_start();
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
      return finish(run_notify_mode());
    case Command::headless:
      return finish(run_headless(args));
    case Command::window:
      return finish(run_window_mode());
  }
  return 0;
}
