// The one clock of the program. Everything that reads the time or waits goes
// through clock(), so tests can replace it and never sleep for real.
//
// Thread safety: now() and sleep() may be called from any thread. The clock
// is swapped only by tests and at the very start of a run, before the
// threads that use it start.
#pragma once

#include <string>
#include <vector>

namespace orv {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix seconds with fraction.
  virtual double now() = 0;
  // Blocks the calling thread for the given seconds (0 or less returns at once).
  virtual void sleep(double seconds) = 0;
  // A time the system gave (a file's modification time), in Unix seconds,
  // on this clock's scale. The system clock and the test clocks take it as
  // it is.
  virtual double from_system(double system_seconds) { return system_seconds; }
};

// The clock in use: the system clock unless a test installed another.
Clock& clock();
// Installs a clock; nullptr restores the system clock. Returns the previous one.
Clock* set_clock(Clock* c);
// The system clock itself, whatever clock() is.
Clock& system_clock();

// A clock that runs `speed` times as fast as `base` from the moment `from`
// (a time of `base`) on, for development runs that live through days in
// minutes: N seconds of `base` are N × speed seconds of its own, for every
// read and every sleep alike. Before `from` it reads as `base` does, so it
// never jumps; dates shown and stored move on from the real start time.
class SpedUpClock : public Clock {
 public:
  SpedUpClock(double speed, double from, Clock& base = system_clock());
  double now() override;
  void sleep(double seconds) override;
  double from_system(double system_seconds) override;
  double speed() const { return speed_; }

 private:
  const double speed_;
  const double from_;
  Clock& base_;
};

inline constexpr double MAX_CLOCK_SPEED = 1000;

// A development run's ask for a fast clock, from the environment variables
// ORVN_CLOCK_SPEED (how many times faster: a number from 1 to
// MAX_CLOCK_SPEED) and ORVN_CLOCK_FROM (the system time in Unix seconds
// from which it runs fast, at most an hour before `now`; absent: `now`).
// Processes given the same two values share one time (the program and the
// simulator it talks to).
//
// Refused, with why in `refusal` (Russian, for tr): a value that is not
// such a number, an installed build, and a run whose outside services are
// not all on this machine (`service_urls`: the base addresses in use; an
// empty one is a service the build has not), because its paced requests
// would reach a real service `speed` times too often.
struct ClockSpeedAsk {
  double speed = 1;   // 1: the system clock (nothing asked, or refused)
  double from = 0;
  std::string refusal;
  std::string refusal_value;  // fills the refusal's {0}
};
ClockSpeedAsk read_clock_speed(const char* speed, const char* from, double now, bool installed_build,
                               const std::vector<std::string>& service_urls);

// True when a base address names this machine: http(s)://127.0.0.1,
// localhost or [::1], with any port and path.
bool is_local_address(const std::string& url);

// Local time as text with a strftime format, e.g. "%Y-%m-%d %H:%M:%S".
std::string format_local_time(double unix_seconds, const char* format);

}  // namespace orv
