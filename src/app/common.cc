#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/modes.h"

namespace orv::app {

bool has_arg(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace orv::app
