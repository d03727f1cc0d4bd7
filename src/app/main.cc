#include <string>
#include <vector>

#include "app/modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  using namespace orv::app;
  if (has_arg(args, "--notify")) end_process(run_notify_mode());
  if (has_arg(args, "--headless")) end_process(run_headless(args));
  end_process(run_window_mode());
}
