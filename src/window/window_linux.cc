#include <stdexcept>
#include <cstdio>
#include <csignal>
#include <unistd.h>

#include "window/window.h"

namespace orv::window {

void run_window(const WindowOptions&) { throw std::runtime_error("the desktop window is not available in this build"); }

void message_box(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  for (;;) pause();
}

}  // namespace orv::window
