// A reader-writer lock that holds on both systems: std::shared_mutex on
// Linux (shared_mutex_linux.cc); the system's slim reader/writer lock on
// Windows (shared_mutex_windows.cc), because MinGW's std::shared_mutex sits
// on the winpthreads read-write lock, which corrupts memory under contention.
// Meets the standard's SharedMutex requirements: use it with
// std::unique_lock and std::shared_lock.
#pragma once

#include <cstddef>

namespace orv {

class SharedMutex {
 public:
  SharedMutex();
  ~SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  // The system's lock, built in place (std::shared_mutex is 56 bytes on
  // Linux, an SRWLOCK one pointer).
  alignas(std::max_align_t) unsigned char storage_[64];
};

}  // namespace orv
