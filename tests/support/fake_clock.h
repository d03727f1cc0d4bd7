// Clocks for tests: time that moves only when the test (or a sleeper) moves it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/util/clock.h"

namespace orv::test {

// sleep() returns at once and moves the time forward by the slept seconds,
// so code that waits minutes runs in microseconds. Records the total slept.
class FastClock : public Clock {
 public:
  explicit FastClock(double start = 1.7e9) : now_(start) {}
  double now() override {
    std::lock_guard<std::mutex> g(mu_);
    return now_;
  }
  void sleep(double seconds) override {
    std::lock_guard<std::mutex> g(mu_);
    if (seconds > 0) {
      now_ += seconds;
      slept_ += seconds;
    }
  }
  void advance(double seconds) { sleep(seconds); }
  void set(double t) {
    std::lock_guard<std::mutex> g(mu_);
    now_ = t;
  }
  double slept() {
    std::lock_guard<std::mutex> g(mu_);
    return slept_;
  }

 private:
  std::mutex mu_;
  double now_;
  double slept_ = 0;
};

// sleep() blocks until the test advances the time past the sleeper's wake-up.
class ManualClock : public Clock {
 public:
  explicit ManualClock(double start = 1.7e9) : now_(start) {}
  double now() override {
    std::lock_guard<std::mutex> g(mu_);
    return now_;
  }
  void sleep(double seconds) override {
    std::unique_lock<std::mutex> g(mu_);
    double wake = now_ + seconds;
    ++sleepers_;
    cv_.notify_all();
    cv_.wait(g, [&] { return now_ >= wake; });
    --sleepers_;
  }
  void advance(double seconds) {
    std::lock_guard<std::mutex> g(mu_);
    now_ += seconds;
    cv_.notify_all();
  }
  int sleepers() {
    std::lock_guard<std::mutex> g(mu_);
    return sleepers_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  double now_;
  int sleepers_ = 0;
};

// Installs a clock for the scope of a test.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* c) : prev_(set_clock(c)) {}
  ~ScopedClock() { set_clock(prev_); }

 private:
  Clock* prev_;
};

}  // namespace orv::test
