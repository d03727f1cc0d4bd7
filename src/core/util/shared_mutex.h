// A reader-writer lock that holds on both systems: std::shared_mutex on
// Linux (shared_mutex_linux.cc); the system's slim reader/writer lock on
// Windows (shared_mutex_windows.cc), because MinGW's std::shared_mutex sits
// on the winpthreads read-write lock, which corrupts memory under contention.
// Meets the standard's SharedMutex requirements; take it with WriterLock
// and ReaderLock below, which the thread-safety analysis follows
// (core/util/thread_annotations.h).
#pragma once

#include <cstddef>

#include "core/util/thread_annotations.h"

namespace orv {

class CAPABILITY("shared mutex") SharedMutex {
 public:
  SharedMutex();
  ~SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() ACQUIRE();
  bool try_lock() TRY_ACQUIRE(true);
  void unlock() RELEASE();
  void lock_shared() ACQUIRE_SHARED();
  bool try_lock_shared() TRY_ACQUIRE_SHARED(true);
  void unlock_shared() RELEASE_SHARED();

 private:
  // The system's lock, built in place (std::shared_mutex is 56 bytes on
  // Linux, an SRWLOCK one pointer).
  alignas(std::max_align_t) unsigned char storage_[64];
};

// Holds a SharedMutex alone (for writing) for its scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~WriterLock() RELEASE() { mu_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};

// Holds a SharedMutex shared (for reading) for its scope.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lock_shared(); }
  ~ReaderLock() RELEASE() { mu_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

}  // namespace orv
