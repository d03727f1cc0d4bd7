// The threads the local API's handlers run on.
//
// A handler gets a waiting thread or a new one, never a place in a queue
// behind a slow one, so the threads at work are at most the requests being
// answered (the server answers one request per connection at a time). The
// thread that waited least is taken first, so a steady load keeps few threads
// (and their memory) busy; a thread that has waited `idle_seconds` for work
// ends.
//
// Thread safety: every member may be called from any thread. Threads are
// detached: one still running its job when the pool goes away ends after it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/util/mutex.h"

namespace orv::server {

class HandlerPool {
 public:
  explicit HandlerPool(double idle_seconds = 30.0);
  // Stops: waiting threads end at once.
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Runs job soon on a pool thread; false after stop() or when no thread
  // could be started.
  bool run(std::function<void()> job);
  // Waiting threads end at once; running ones after their job.
  void stop();
  // Threads alive, running or waiting; those waiting for a job.
  int threads() const;
  int waiting() const;

 private:
  // A thread waiting for its next job; `job` is set under State::mu.
  struct Waiting {
    CondVar cv;
    std::function<void()> job;
  };
  struct State {
    double idle_seconds = 30.0;
    mutable Mutex mu;
    std::vector<Waiting*> idle GUARDED_BY(mu);  // the most recent last
    int threads GUARDED_BY(mu) = 0;
    bool stopping GUARDED_BY(mu) = false;
  };
  static void work(std::shared_ptr<State> s, std::function<void()> job);

  std::shared_ptr<State> state_;
};

}  // namespace orv::server
