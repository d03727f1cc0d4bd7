#include "core/util/worker_pool.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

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

namespace {

// The idle pools. Never destroyed, so a lease may end while the process
// is ending.
struct Shelf {
  static constexpr size_t kKeep = 2;
  Mutex mu;
  std::vector<std::unique_ptr<WorkerPool>> idle GUARDED_BY(mu);
};

Shelf& shelf() {
  static Shelf* s = new Shelf;
  return *s;
}

}  // namespace

PoolLease::PoolLease(int threads) {
  threads = std::max(threads, 1);
  if (threads > 1) {
    Shelf& s = shelf();
    MutexLock g(s.mu);
    for (auto it = s.idle.begin(); it != s.idle.end(); ++it) {
      if ((*it)->size() == threads) {
        pool_ = std::move(*it);
        s.idle.erase(it);
        return;
      }
    }
  }
  pool_ = std::make_unique<WorkerPool>(threads);
}

PoolLease::~PoolLease() {
  if (pool_->size() == 1) return;
  std::unique_ptr<WorkerPool> dropped;  // ended after the lock is let go
  Shelf& s = shelf();
  MutexLock g(s.mu);
  if (s.idle.size() >= Shelf::kKeep) {
    dropped = std::move(s.idle.front());
    s.idle.erase(s.idle.begin());
  }
  s.idle.push_back(std::move(pool_));
  g.unlock();
}

void end_idle_pools() {
  std::vector<std::unique_ptr<WorkerPool>> ended;
  Shelf& s = shelf();
  {
    MutexLock g(s.mu);
    ended.swap(s.idle);
  }
}

}  // namespace orv
