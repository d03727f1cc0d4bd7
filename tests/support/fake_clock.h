// Clocks for tests: time that moves only when the test (or a sleeper) moves it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/util/clock.h"
#include "core/util/mutex.h"

namespace orv::test {

// sleep() returns at once and moves the time forward by the slept seconds,
// so code that waits minutes runs in microseconds. Records the total slept.
class FastClock : public Clock {
 public:
  explicit FastClock(double start = 1.7e9) : now_(start) {}
  double now() override {
    MutexLock g(mu_);
    return now_;
  }
  void sleep(double seconds) override {
    MutexLock g(mu_);
    if (seconds > 0) {
      now_ += seconds;
      slept_ += seconds;
    }
  }
  void advance(double seconds) { sleep(seconds); }
  void set(double t) {
    MutexLock g(mu_);
    now_ = t;
  }
  double slept() {
    MutexLock g(mu_);
    return slept_;
  }

 private:
  Mutex mu_;  // guards the time and the total slept
  double now_ GUARDED_BY(mu_);
  double slept_ GUARDED_BY(mu_) = 0;
};

// sleep() blocks until the test advances the time past the sleeper's wake-up.
class ManualClock : public Clock {
 public:
  explicit ManualClock(double start = 1.7e9) : now_(start) {}
  double now() override {
    MutexLock g(mu_);
    return now_;
  }
  void sleep(double seconds) override {
    MutexLock g(mu_);
    double wake = now_ + seconds;
    ++sleepers_;
    cv_.notify_all();
    while (now_ < wake) cv_.wait(mu_);
    --sleepers_;
  }
  void advance(double seconds) {
    MutexLock g(mu_);
    now_ += seconds;
    cv_.notify_all();
  }
  int sleepers() {
    MutexLock g(mu_);
    return sleepers_;
  }

 private:
  Mutex mu_;  // guards the time and the sleepers; cv_ is notified when either moves
  CondVar cv_;
  double now_ GUARDED_BY(mu_);
  int sleepers_ GUARDED_BY(mu_) = 0;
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
    MutexLock g(mu_);
    return now_;
  }
  void sleep(double seconds) override {
    for (;;) {
      std::function<bool()> hold;
      unsigned long long generation;
      {
        MutexLock g(mu_);
        hold = hold_;
        generation = generation_;
      }
      if (!hold || !hold()) break;
      {
        MutexLock g(mu_);
        if (generation == generation_) ++held_;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      MutexLock g(mu_);
      if (generation == generation_) --held_;
    }
    MutexLock g(mu_);
    if (seconds > 0) now_ += seconds;
  }
  // Sleepers stop once `condition` holds (until release() or another
  // condition).
  void hold_when(std::function<bool()> condition) {
    MutexLock g(mu_);
    hold_ = std::move(condition);
    ++generation_;
    held_ = 0;
  }
  void release() { hold_when(nullptr); }
  // Sleepers stopped right now by the condition last given.
  int held() {
    MutexLock g(mu_);
    return held_;
  }
  void advance(double seconds) {
    MutexLock g(mu_);
    now_ += seconds;
  }

 private:
  Mutex mu_;  // guards everything below
  double now_ GUARDED_BY(mu_);
  std::function<bool()> hold_ GUARDED_BY(mu_);
  unsigned long long generation_ GUARDED_BY(mu_) = 0;
  int held_ GUARDED_BY(mu_) = 0;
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
