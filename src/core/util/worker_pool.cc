#include "core/util/worker_pool.h"

#include <cstdlib>
#include <string>

#include "core/platform/cpus.h"
#include "core/platform/thread_name.h"

namespace orv {

int scan_threads() {
  int n = platform::usable_cpus();
  if (const char* cap = std::getenv("ORVN_SCAN_THREADS")) {
    char* end = nullptr;
    long v = std::strtol(cap, &end, 10);
    if (end != cap && *end == '\0' && v >= 1 && v < n) n = static_cast<int>(v);
  }
  return n;
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) threads_.emplace_back([this, i] {
      platform::name_this_thread("worker");
      work(i);
    });
}

WorkerPool::~WorkerPool() {
  {
    MutexLock g(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::drain(int worker) {
  MutexLock g(mu_);
  while (next_ < tasks_ && !error_) {
    const size_t task = next_++;
    const std::function<void(size_t, int)>* fn = fn_;
    g.unlock();
    std::exception_ptr failed;
    try {
      (*fn)(task, worker);
    } catch (...) {
      failed = std::current_exception();
    }
    g.lock();
    if (failed && !error_) error_ = failed;
  }
}

void WorkerPool::work(int worker) {
  long long seen = 0;
  for (;;) {
    {
      MutexLock g(mu_);
      while (!quit_ && job_ == seen) wake_.wait(mu_);
      if (quit_) return;
      seen = job_;
      ++busy_;
    }
    drain(worker);
    {
      MutexLock g(mu_);
      --busy_;
    }
    done_.notify_all();
  }
}

void WorkerPool::run(size_t tasks, const std::function<void(size_t, int)>& fn) {
  {
    MutexLock g(mu_);
    fn_ = &fn;
    tasks_ = tasks;
    next_ = 0;
    error_ = nullptr;
    ++job_;
  }
  if (!threads_.empty() && tasks > 1) wake_.notify_all();
  drain(0);
  std::exception_ptr error;
  {
    MutexLock g(mu_);
    // Helpers that woke for this job finish their task; later wakers find
    // no task left.
    while (busy_ != 0) done_.wait(mu_);
    tasks_ = 0;
    fn_ = nullptr;
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace orv
