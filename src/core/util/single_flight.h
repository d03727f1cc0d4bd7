// One run at a time of an operation that many threads may ask for at once
// (a price-list refresh from the start-up, the price loop and the page): a
// caller that arrives while a run is in progress waits for it and shares its
// outcome (its result, or its exception) instead of starting another.
//
// Thread safety: run() may be called from any thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "core/util/mutex.h"

namespace orv {

template <class T>
class SingleFlight {
 public:
  T run(const std::function<T()>& fn) EXCLUDES(mu_) {
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      MutexLock g(mu_);
      if (!current_) {
        current_ = std::make_shared<Flight>();
        leader = true;
      }
      flight = current_;
    }
    if (leader) {
      try {
        flight->value = fn();
      } catch (...) {
        flight->error = std::current_exception();
      }
      MutexLock g(mu_);
      flight->done = true;
      current_.reset();
      cv_.notify_all();
    } else {
      MutexLock g(mu_);
      while (!flight->done) cv_.wait(mu_);
    }
    if (flight->error) std::rethrow_exception(flight->error);
    return flight->value;
  }

 private:
  // A run's outcome; `done` is read and written under mu_, the value and
  // the error are written by the leader before `done` and read after it.
  struct Flight {
    bool done = false;
    T value{};
    std::exception_ptr error;
  };
  // Guards the run in progress and its `done` flag; cv_ is notified when a
  // run ends.
  Mutex mu_;
  CondVar cv_;
  std::shared_ptr<Flight> current_ GUARDED_BY(mu_);
};

}  // namespace orv
