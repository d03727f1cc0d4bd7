#include "core/util/log.h"

#include <cstdio>
#include <string>

#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

// The error stream: whole lines, one writer at a time, so that lines of two
// threads never interleave.
class ErrorStream {
 public:
  void write(const std::string& line) EXCLUDES(mu_) {
    MutexLock g(mu_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  Mutex mu_;  // held for one line's write to stderr
};

ErrorStream& error_stream() {
  static ErrorStream* stream = new ErrorStream();  // never destroyed: tasks may log at exit
  return *stream;
}

void write_line(std::string_view where, std::string_view text) {
  std::string line = format_local_time(clock().now(), "%Y-%m-%d %H:%M:%S") + " Traceback (" +
                     std::string(where) + "): " + std::string(text) + "\n";
  error_stream().write(line);
}

}  // namespace

void log_failure(std::string_view where, const std::exception& e) {
  write_line(where, error_kind(e) + ": " + e.what());
}

void log_failure(std::string_view where, std::string_view message) { write_line(where, message); }

}  // namespace orv
