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

// A development run on the simulator may run its clock fast (ORVN_CLOCK_SPEED,
// see read_clock_speed in core/util/clock.h). Called first thing in the
// window and headless modes, before any thread starts; says on standard
// error that the clock runs fast, or why the ask was refused. The due-notice
// run (--notify) keeps the system clock.
void use_development_clock();

// What the command line asks for. `--notify` anywhere selects the due-notice
// run; `--help` and `--version` print and end; an argument the program does
// not know is refused with the list of those it knows (Command::refused,
// the message already on standard error).
enum class Command { window, headless, notify, help, version, refused };
Command read_command_line(const std::vector<std::string>& args);
void print_help(std::FILE* out = stdout);
void print_version();

// The end of a mode that ran the server: stops the background tasks and the
// local API and joins their threads (server::end_work), then returns `code`
// for main to return, the application object being destroyed on the way.
// Only when a task outlives the stop (something no stop reaches, named in
// the error log) does the process end at once here, as the application
// object it works on must not go away under it.
int end_program(server::App& app, int code);

// What main returns: the background tasks of the process stopped and joined
// (a task still running then ends the process at once, as above).
//
// With ORVN_TEST_THREADS set, note_start (first thing in main) and finish
// list the threads of the process on standard error ("threads at the
// start: N" / "threads at the end: N", then one line each), for the test
// that no thread of the program outlives its end (threads the libraries
// start when they load are there at the start too).
void note_start();
int finish(int code);

}  // namespace orv::app
