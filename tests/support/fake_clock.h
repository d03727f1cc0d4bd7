// Clocks for tests: time that moves only when the test (or a sleeper) moves it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

// A FastClock whose sleepers stop, before their time moves on, while a test's
// condition holds: the test then looks at a state the code passes through
// between two waits (a rate-limit cooldown, a run inside a pacing wait) and
// lets it go on with release(). The condition is tested outside the clock's
// lock, so it may read any state of the program.
class HoldingClock : public Clock {
 public:
  explicit HoldingClock(double start = 1.7e9) : now_(start) {}
  double now() override {
    std::lock_guard<std::mutex> g(mu_);
    return now_;
  }
  void sleep(double seconds) override {
    for (;;) {
      std::function<bool()> hold;
      unsigned long long generation;
      {
        std::lock_guard<std::mutex> g(mu_);
        hold = hold_;
        generation = generation_;
      }
      if (!hold || !hold()) break;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (generation == generation_) ++held_;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard<std::mutex> g(mu_);
      if (generation == generation_) --held_;
    }
    std::lock_guard<std::mutex> g(mu_);
    if (seconds > 0) now_ += seconds;
  }
  // Sleepers stop once `condition` holds (until release() or another
  // condition).
  void hold_when(std::function<bool()> condition) {
    std::lock_guard<std::mutex> g(mu_);
    hold_ = std::move(condition);
    ++generation_;
    held_ = 0;
  }
  void release() { hold_when(nullptr); }
  // Sleepers stopped right now by the condition last given.
  int held() {
    std::lock_guard<std::mutex> g(mu_);
    return held_;
  }
  void advance(double seconds) {
    std::lock_guard<std::mutex> g(mu_);
    now_ += seconds;
  }

 private:
  std::mutex mu_;
  double now_;
  std::function<bool()> hold_;
  unsigned long long generation_ = 0;
  int held_ = 0;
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
