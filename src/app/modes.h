// The ways the executable runs.
#pragma once

#include <string>
#include <vector>

namespace orv::app {

// `orvane --notify`: the due hold-expiry notices, then exit.
int run_notify_mode();
// `orvane --headless [--no-browser]`: the local API on PORT (default 8765)
// for a browser, until Ctrl+C.
int run_headless(const std::vector<std::string>& args);
// `orvane`: the desktop window on the local API.
int run_window_mode();

bool has_arg(const std::vector<std::string>& args, const std::string& arg);

// Ends the process at once: background threads are never joined and every
// store has written itself already.
[[noreturn]] void end_process(int code);

}  // namespace orv::app
