// The threads the local API's handlers run on.
//
// A handler gets a waiting thread or a new one, never a place in a queue
// behind a slow one, so the threads at work are at most the requests being
// answered (the server answers one request per connection at a time). The
// thread that waited least is taken first, so a steady load keeps few threads
// (and their memory) busy; a thread that has waited `idle_seconds` for work
// ends.
//
// A handler runs with a cancel check (util/cancel.h) that fires once the
// pool is stopped, so its requests to outside services and its paced waits
// end within a fraction of a second at the end of the program.
//
// Thread safety: every member may be called from any thread. stop_and_join
// joins the threads; without it, one still running its job when the pool
// goes away ends after it.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <thread>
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
  // Stops, then waits up to `timeout` seconds of real time for every thread
  // to end and joins them; true when all ended (the rest are let go).
  bool stop_and_join(double timeout);
  // Threads alive, running or waiting; those waiting for a job.
  int threads() const;
  int waiting() const;

 private:
  // A thread waiting for its next job; `job` is set under State::mu.
  struct Waiting {
    CondVar cv;
    std::function<void()> job;
  };
  // A pool thread.
  struct Thread {
    std::thread thread;
  };
  using Threads = std::list<Thread>;
  struct State {
    ~State();
    double idle_seconds = 30.0;
    mutable Mutex mu;
    CondVar ended;  // notified when a thread ends
    std::vector<Waiting*> idle GUARDED_BY(mu);  // the most recent last
    int threads GUARDED_BY(mu) = 0;
    bool stopping GUARDED_BY(mu) = false;
    Threads all GUARDED_BY(mu);  // the threads that have not ended
    // Threads that have let go of the lock for the last time, so that joining
    // one waits only for its return; moved here from `all` as they end.
    Threads done GUARDED_BY(mu);
    // Takes the ended threads, to be joined without the lock.
    Threads take_done() REQUIRES(mu);
  };
  static void work(std::shared_ptr<State> s, Threads::iterator me, std::function<void()> job);

  std::shared_ptr<State> state_;
};

}  // namespace orv::server
