// An object published once (or replaced whole) and then read by many threads.
//
// Thread safety: get and set may be called from any thread. The pointer is
// copied under a short lock of its own (libstdc++'s atomic shared pointer is
// not clean under ThreadSanitizer); the object itself is read without one.
#pragma once

#include <memory>
#include <mutex>

namespace orv {

template <class T>
class Published {
 public:
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> g(mu_);
    return p_;
  }
  void set(std::shared_ptr<T> v) {
    std::lock_guard<std::mutex> g(mu_);
    p_ = std::move(v);
  }
  explicit operator bool() const { return get() != nullptr; }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> p_;
};

}  // namespace orv
