// Spacing and cancellation of the paced live services.
//
// Every paced service (Steam order histograms, Steam listing pages, CS2Cap,
// CSFloat) has one Pacer: a lock that orders its requests and keeps a least
// spacing between their starts. The caller decides what runs under the lock
// (the spacing wait always does; Steam keeps its retries and pauses inside,
// CSFloat only the request).
//
// Cancellation is per thread (util/cancel.h): the Steam fetches run the
// thread's cancel check before every attempt and inside every cancellable
// wait, and raise Cancelled "Проверка остановлена" when it fires. A check
// that should also end the work when the program stops can test
// its owner's Tasks::stopping() as well.
//
// All waiting goes through orv::clock(), so tests run minutes of pauses in
// microseconds.
//
// Thread safety: every function may be called from any thread; a cancel
// check is seen only by the thread that installed it.
#pragma once

#include <functional>
#include <utility>

#include "core/util/cancel.h"
#include "core/util/mutex.h"

namespace orv {

// Sleeps `seconds` on the program clock in slices of at most CANCEL_SLICE,
// running check_cancel() before each slice, so a cancelled thread wakes
// within a slice. Throws Cancelled.
void cancellable_sleep(double seconds);

class Pacer {
 public:
  using Sleep = std::function<void(double seconds)>;
  explicit Pacer(double spacing) : spacing_(spacing) {}
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;

  // Takes the lock, sleeps with `sleep` until `spacing` seconds have passed
  // since the previous start, records now as this start and runs f, all
  // under the lock; returns what f returns. An exception of `sleep` or f
  // leaves the lock. f must not take this Pacer again.
  template <class F>
  decltype(auto) run(const Sleep& sleep, F&& f) EXCLUDES(mu_) {
    MutexLock g(mu_);
    wait_turn(sleep);
    return std::forward<F>(f)();
  }

  // For a repeat made inside run(): waits until the spacing from the last
  // start has passed and marks a new start. Call only inside run() (the
  // lock is held there; the analysis cannot follow it into f).
  void wait_turn_locked(const Sleep& sleep) {
    mu_.assert_held();
    wait_turn(sleep);
  }
  double spacing() const { return spacing_; }

 private:
  void wait_turn(const Sleep& sleep) REQUIRES(mu_);

  const double spacing_;
  // Held for a whole paced request: guards the last start and keeps one
  // request of this service at a time.
  Mutex mu_;
  double last_start_ GUARDED_BY(mu_) = 0;  // Unix seconds
};

}  // namespace orv
