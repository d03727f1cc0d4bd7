#include "core/util/worker_pool.h"

#include <cstdlib>
#include <string>

namespace orv {

int scan_threads() {
  int n = static_cast<int>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  if (const char* cap = std::getenv("ORVN_SCAN_THREADS")) {
    char* end = nullptr;
    long v = std::strtol(cap, &end, 10);
    if (end != cap && *end == '\0' && v >= 1 && v < n) n = static_cast<int>(v);
  }
  return n;
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::drain(int worker) {
  std::unique_lock<std::mutex> lk(mu_);
  while (next_ < tasks_ && !error_) {
    size_t task = next_++;
    lk.unlock();
    try {
      (*fn_)(task, worker);
    } catch (...) {
      lk.lock();
      if (!error_) error_ = std::current_exception();
      continue;
    }
    lk.lock();
  }
}

void WorkerPool::work(int worker) {
  long long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(mu_);
      wake_.wait(lk, [&] { return quit_ || job_ != seen; });
      if (quit_) return;
      seen = job_;
      ++busy_;
    }
    drain(worker);
    {
      std::lock_guard<std::mutex> g(mu_);
      --busy_;
    }
    done_.notify_all();
  }
}

void WorkerPool::run(size_t tasks, const std::function<void(size_t, int)>& fn) {
  {
    std::lock_guard<std::mutex> g(mu_);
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
    std::unique_lock<std::mutex> lk(mu_);
    // Helpers that woke for this job finish their task; later wakers find
    // no task left.
    done_.wait(lk, [&] { return busy_ == 0; });
    tasks_ = 0;
    fn_ = nullptr;
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace orv
