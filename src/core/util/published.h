// An object published once (or replaced whole) and then read by many threads.
//
// Thread safety: get and set may be called from any thread. The pointer is
// copied under a short lock of its own (libstdc++'s atomic shared pointer is
// not clean under ThreadSanitizer); the object itself is read without one.
#pragma once

#include <memory>

#include "core/util/mutex.h"

namespace orv {

template <class T>
class Published {
 public:
  std::shared_ptr<T> get() const {
    MutexLock g(mu_);
    return p_;
  }
  void set(std::shared_ptr<T> v) {
    MutexLock g(mu_);
    p_ = std::move(v);
  }
  explicit operator bool() const { return get() != nullptr; }

 private:
  mutable Mutex mu_;  // covers only the pointer copy
  std::shared_ptr<T> p_ GUARDED_BY(mu_);
};

}  // namespace orv
