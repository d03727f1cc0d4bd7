// The desktop window and the message box.
//
// Both run on the main thread: the toolkit's event loop lives there.
#pragma once

#include <string>

namespace orv::window {

struct WindowOptions {
  std::string url;
  std::string title;
  int width = 1360;
  int height = 880;
  int min_width = 980;
  int min_height = 640;
  std::string background = "#0b0d12";
  bool text_selection = true;
};

// Shows a window with a web view on the address and runs its event loop on
// the calling thread until the user closes it (on Linux also until Ctrl+C or
// a termination request, which end the program in order). Throws std::runtime_error when
// the window cannot be made (no display, no web-view component) or its loop
// fails.
void run_window(const WindowOptions& options);

// Shows an information message with a single OK button and blocks until the
// user presses it. Without a display the text goes to standard error and the
// call blocks until the process is interrupted (Ctrl+C or a termination
// request; the call then returns), so that a browser page keeps the local
// server it talks to.
void message_box(const std::string& text, const std::string& caption);

// Shows an error message with a single OK button and blocks until the user
// presses it, for a start that fails before any window exists (the Windows
// program has no console that would show it). Without a display the text
// goes to standard error and the call returns at once.
void error_box(const std::string& text, const std::string& caption);

}  // namespace orv::window
