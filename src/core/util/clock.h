// The one clock of the program. Everything that reads the time or waits goes
// through clock(), so tests can replace it and never sleep for real.
//
// Thread safety: now() and sleep() may be called from any thread. The clock
// is swapped only by tests, before the threads that use it start.
#pragma once

#include <string>

namespace orv {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix seconds with fraction.
  virtual double now() = 0;
  // Blocks the calling thread for the given seconds (0 or less returns at once).
  virtual void sleep(double seconds) = 0;
};

// The clock in use: the system clock unless a test installed another.
Clock& clock();
// Installs a clock; nullptr restores the system clock. Returns the previous one.
Clock* set_clock(Clock* c);

// Local time as text with a strftime format, e.g. "%Y-%m-%d %H:%M:%S".
std::string format_local_time(double unix_seconds, const char* format);

}  // namespace orv
