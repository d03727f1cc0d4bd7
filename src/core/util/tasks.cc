#include "core/util/tasks.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/platform/thread_name.h"
#include "core/util/cancel.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/log.h"

namespace orv {

namespace {

// How often a waiting task looks at the stop flag, in seconds.
constexpr double kStopCheck = 0.1;

CondVar::Clock::time_point real_deadline(double s) {
  return CondVar::Clock::now() +
         std::chrono::duration_cast<CondVar::Clock::duration>(std::chrono::duration<double>(std::clamp(s, 0.0, 1e9)));
}

}  // namespace

Tasks::~Tasks() { stop_and_join(5.0); }

bool Tasks::start(std::string name, std::function<void()> fn) {
  MutexLock g(mu_);
  if (stopping_) return false;
  reap_locked();
  auto it = tasks_.emplace(tasks_.end());
  it->name = name;
  ++running_;
  try {
    it->thread = std::thread([this, it, name = std::move(name), fn = std::move(fn)]() mutable {
      platform::name_this_thread(name);
      try {
        // A stop ends the task's waits and requests in flight.
        CancelScope cancel([this] { return stopping(); });
        auto run = std::move(fn);
        run();
      } catch (const Cancelled& e) {
        // Ended by the program's stop: no failure.
        if (!stopping()) log_failure(name, e);
      } catch (const std::exception& e) {
        log_failure(name, e);
      } catch (...) {
        log_failure(name, "unknown failure");
      }
      MutexLock done(mu_);
      it->done = true;
      --running_;
      cv_.notify_all();
    });
  } catch (...) {
    tasks_.erase(it);
    --running_;
    throw;
  }
  return true;
}

void Tasks::reap_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done) {
      if (it->thread.joinable()) it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Tasks::wait(double seconds) {
  double deadline = clock().now() + seconds;
  for (;;) {
    if (stopping()) return false;
    double left = deadline - clock().now();
    if (left <= 0) return true;
    clock().sleep(std::min(left, kStopCheck));
  }
}

bool Tasks::stopping() const {
  MutexLock g(mu_);
  return stopping_;
}

int Tasks::running() const {
  MutexLock g(mu_);
  return running_;
}

bool Tasks::wait_none_running(double timeout) const {
  auto deadline = real_deadline(timeout);
  while (running_ != 0)
    if (!cv_.wait_until(mu_, deadline)) return running_ == 0;
  return true;
}

bool Tasks::wait_idle(double timeout) const {
  MutexLock g(mu_);
  return wait_none_running(timeout);
}

void Tasks::stop() {
  MutexLock g(mu_);
  stopping_ = true;
  cv_.notify_all();
}

bool Tasks::stop_and_join(double timeout) {
  MutexLock g(mu_);
  stopping_ = true;
  cv_.notify_all();
  bool all = wait_none_running(timeout);
  reap_locked();
  // What is still running is blocked outside the reach of a stop: named in
  // the error log, and let go so that this object can end.
  for (Task& t : tasks_) {
    if (!t.thread.joinable()) continue;
    log_failure(t.name, "still running at the end of the program");
    t.thread.detach();
  }
  return all;
}

Tasks& background() {
  // Never destroyed: a task still blocked at exit must not find it gone.
  static Tasks* tasks = new Tasks();
  return *tasks;
}

}  // namespace orv
