// Start-up of the server and its background loops.
#pragma once

#include <optional>
#include <string>

#include "core/util/errors.h"
#include "server/app.h"
#include "server/http_server.h"

namespace orv::server {

// The fatal start-up message shown when loading fails.
std::string fatal_loading_message(const std::string& message);

// The data folder cannot be written: named, with what to do.
std::string unwritable_folder_text();

// Why the local API could not be bound, for a user: a port in use is said to
// be held by another program or a running Orvane; anything else as it stands.
std::string bind_failure_text(const std::exception& e, int port);

// Another program runs on this data folder; its page is on `port` (0: not
// known yet).
class AlreadyRunning : public AppError {
 public:
  explicit AlreadyRunning(int port);
  int port() const { return port_; }

 private:
  int port_;
};

// Takes the data folder's lock into app.instance and writes `port` into it.
// Throws AlreadyRunning while another program holds it (after a short grace
// for one that is just ending), and AppError with unwritable_folder_text()
// when the folder cannot be written.
void claim_data_folder(App& app, int port);

// The port check, then the data folder: binds `http` on 127.0.0.1 and
// `port` before anything is written, then claims the data folder for the
// bound port. Returns the bound port. Throws AppError with
// bind_failure_text(), AlreadyRunning, or the unwritable-folder AppError.
int bind_and_claim(App& app, HttpServer& http, int port);

// The start-up sequence: catalogue, price book, price lists, rate, saved
// scans, then ready, the due notices once and the three loops. Never throws;
// its outcome is in app.loading. `start_loops` is off in tests.
void init_data(App& app, bool start_loops = true);

// Binds the local API on 127.0.0.1 and the given port (0 = any free port)
// and claims the data folder (bind_and_claim, before anything is written),
// sets the saved language, starts init_data on its own thread, serves the API
// on a thread of its own and returns "http://127.0.0.1:{port}". Throws what
// bind_and_claim throws.
std::string start_background(App& app, int port, bool start_loops = true);

// The end of the program's work, in order: asks every background task to
// stop (their waits, Steam's pauses and their requests in flight end within
// a second), stops the local API and joins its I/O and handler threads, then
// joins the tasks. True when all of it ended within `timeout` seconds of
// real time; false leaves a task that no stop reached (named in the error
// log), and the application object must then outlive the process.
bool end_work(App& app, double timeout = 5.0);

// The settings store, loaded and published as app.settings on first use (the
// entry opens it before anything else; a damaged file adds its warning to
// the loading state). Every later call returns the same store.
std::shared_ptr<Settings> open_settings(App& app);

// One pass of each loop (the loops sleep, then run one pass, forever).
void notify_pass(App& app);
void prices_pass(App& app);
void auto_pass(App& app);

inline constexpr double NOTIFY_LOOP_SLEEP = 60;
inline constexpr double PRICES_LOOP_SLEEP = 1800;
inline constexpr double AUTO_LOOP_SLEEP = 60;

}  // namespace orv::server
