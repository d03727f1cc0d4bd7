// Start-up of the server and its background loops.
#pragma once

#include <optional>
#include <string>

#include "server/app.h"

namespace orv::server {

// The fatal start-up message shown when loading fails.
std::string fatal_loading_message(const std::string& message);

// The start-up sequence: catalogue, price book, price lists, rate, saved
// scans, then ready, the due notices once and the three loops. Never throws;
// its outcome is in app.loading. `start_loops` is off in tests.
void init_data(App& app, bool start_loops = true);

// Starts init_data on its own thread, binds the local API on 127.0.0.1 and
// the given port (0 = any free port), serves it on a thread of its own and
// returns "http://127.0.0.1:{port}". Throws std::system_error when the port
// cannot be bound.
std::string start_background(App& app, int port, bool start_loops = true);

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
