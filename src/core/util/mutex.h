// The program's lock types, annotated for Clang's thread-safety analysis
// (core/util/thread_annotations.h):
//
//   Mutex      a plain exclusive lock (std::mutex inside);
//   MutexLock  holds a Mutex for its scope, and may let go of it and take it
//              again before the scope ends;
//   CondVar    a condition variable waited on with a Mutex held.
//
// Every member a Mutex guards says GUARDED_BY(that mutex), every helper that
// expects it held says REQUIRES(it), so the compiler sees a member read
// without its lock. A wait on a CondVar is written as a loop over its
// condition (the analysis cannot look into a predicate passed as a lambda):
//
//   MutexLock g(mu_);
//   while (!done_) cv_.wait(mu_);
//
// The reader-writer lock is core/util/shared_mutex.h.
//
// Thread safety: as for std::mutex and std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/util/thread_annotations.h"

namespace orv {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  // Tells the analysis that the caller holds this lock where it cannot see
  // it (a callback run under the lock); checks nothing at run time.
  void assert_held() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the lock before the scope ends (work that must not hold it).
  void unlock() RELEASE() {
    mu_.unlock();
    held_ = false;
  }
  // Takes it again after unlock().
  void lock() ACQUIRE() {
    mu_.lock();
    held_ = true;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

class CondVar {
 public:
  using Clock = std::chrono::steady_clock;

  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Lets go of mu while waiting, and holds it again on return; may wake
  // without a notify, so wait in a loop over the condition.
  void wait(Mutex& mu) REQUIRES(mu) {
    std::unique_lock<std::mutex> lk(mu.mu_, std::adopt_lock);
    cv_.wait(lk);
    lk.release();
  }
  // As wait(), up to `deadline`; false when the deadline has passed.
  bool wait_until(Mutex& mu, Clock::time_point deadline) REQUIRES(mu) {
    std::unique_lock<std::mutex> lk(mu.mu_, std::adopt_lock);
    bool woken = cv_.wait_until(lk, deadline) == std::cv_status::no_timeout;
    lk.release();
    return woken;
  }

  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace orv
