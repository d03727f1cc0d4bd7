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

}  // namespace orv
