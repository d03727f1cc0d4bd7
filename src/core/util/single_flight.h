// One run at a time of an operation that many threads may ask for at once
// (a price-list refresh from the start-up, the price loop and the page): a
// caller that arrives while a run is in progress waits for it and shares its
// outcome (its result, or its exception) instead of starting another.
//
// Thread safety: run() may be called from any thread.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace orv {

template <class T>
class SingleFlight {
 public:
  T run(const std::function<T()>& fn) {
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      std::lock_guard<std::mutex> g(mu_);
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
      std::lock_guard<std::mutex> g(mu_);
      flight->done = true;
      current_.reset();
      cv_.notify_all();
    } else {
      std::unique_lock<std::mutex> g(mu_);
      cv_.wait(g, [&] { return flight->done; });
    }
    if (flight->error) std::rethrow_exception(flight->error);
    return flight->value;
  }

 private:
  struct Flight {
    bool done = false;
    T value{};
    std::exception_ptr error;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<Flight> current_;
};

}  // namespace orv
