/*
 * Turns a failure into one complete line and writes it to stderr; both overloads end in
 * write_line, the exception one first joining the error kind and what().
 */
#include "core/util/log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "core/util/clock.h"
#include "core/util/errors.h"

namespace orv {

namespace {

std::mutex log_mu;

void write_line(std::string_view where, std::string_view text) {
  std::string line = format_local_time(clock().now(), "%Y-%m-%d %H:%M:%S") + " Traceback (" +
                     std::string(where) + "): " + std::string(text) + "\n";
  // Taken once the line is built, so threads only queue for the write and their lines do not mix.
  std::lock_guard<std::mutex> g(log_mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void log_failure(std::string_view where, const std::exception& e) {
  write_line(where, error_kind(e) + ": " + e.what());
}

void log_failure(std::string_view where, std::string_view message) { write_line(where, message); }

}  // namespace orv
