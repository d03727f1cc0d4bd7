// A small pool of worker threads for one piece of CPU work at a time (the
// stages of a scan): run(n, fn) calls fn(task, worker) for every task in
// 0..n-1, spread over the workers, and returns once all have ended. Each
// worker has its own index (0..size()-1), so a caller can keep per-worker
// scratch state (a quote cache) without locks. Tasks are handed out in
// ascending order; the calling thread works as worker 0.
//
// The first exception a task throws is rethrown by run() once the other
// workers have finished their current task; the remaining tasks are skipped.
//
// Thread safety: one run() at a time per pool; fn must take calls from any
// of the workers at once.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/util/mutex.h"

namespace orv {

// The threads a scan uses: the processors the process may run on
// (platform::usable_cpus), capped by ORVN_SCAN_THREADS when that is a whole
// number of at least 1; at least 1.
int scan_threads();

class WorkerPool {
 public:
  // `threads` workers in all, the calling thread included (at least 1).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }
  void run(size_t tasks, const std::function<void(size_t task, int worker)>& fn);

 private:
  void work(int worker);
  // Takes and runs tasks of the current job until none is left.
  void drain(int worker) EXCLUDES(mu_);

  Mutex mu_;
  CondVar wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(size_t, int)>* fn_ GUARDED_BY(mu_) = nullptr;
  size_t tasks_ GUARDED_BY(mu_) = 0;
  size_t next_ GUARDED_BY(mu_) = 0;
  long long job_ GUARDED_BY(mu_) = 0;  // bumped by each run(), so a worker takes each job once
  int busy_ GUARDED_BY(mu_) = 0;       // helper workers still inside the current job
  bool quit_ GUARDED_BY(mu_) = false;
  std::exception_ptr error_ GUARDED_BY(mu_);
};

// A pool of `threads` workers for one piece of work, kept between uses:
// starting and ending seven threads costs about as much as a small scan's
// estimate stage. A lease takes an idle pool of that size, else makes one,
// and gives it back when it ends; a few idle pools are kept, their threads
// asleep, until end_idle_pools().
//
// Thread safety: leases may be taken and ended from any thread; each pool
// serves one lease at a time.
class PoolLease {
 public:
  explicit PoolLease(int threads);
  ~PoolLease();
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;

  WorkerPool& operator*() const { return *pool_; }
  WorkerPool* operator->() const { return pool_.get(); }

 private:
  std::unique_ptr<WorkerPool> pool_;
};

// Ends the threads of the idle pools (the program's orderly end); a lease
// taken later starts a pool of its own again.
void end_idle_pools();

}  // namespace orv
