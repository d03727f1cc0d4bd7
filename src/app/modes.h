// The ways the executable runs.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orv::server {
class App;
}

namespace orv::app {

// `orvane --notify`: the due hold-expiry notices, then exit.
int run_notify_mode();
// `orvane --headless [--no-browser]`: the local API on PORT (default 8765)
// for a browser, until Ctrl+C. `prepare`, when given, sees the application
// object before anything runs (test programs put their own parts in).
int run_headless(const std::vector<std::string>& args, const std::function<void(server::App&)>& prepare = {});
// `orvane`: the desktop window on the local API.
int run_window_mode();

bool has_arg(const std::vector<std::string>& args, const std::string& arg);

// What the command line asks for. `--notify` anywhere selects the due-notice
// run; `--help` and `--version` print and end; an argument the program does
// not know is refused with the list of those it knows (Command::refused,
// the message already on standard error).
enum class Command { window, headless, notify, help, version, refused };
Command read_command_line(const std::vector<std::string>& args);
void print_help(std::FILE* out = stdout);
void print_version();

// Ends the process: asks the background tasks to stop and gives them a
// moment to end, then exits at once. Every store has written itself already,
// so a task still blocked in a download is simply left behind.
[[noreturn]] void end_process(int code);

}  // namespace orv::app
