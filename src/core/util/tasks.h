// The owner of the program's background work.
//
// Every thread the program starts for background work (start-up, refreshes,
// the loops, scans, downloads) is a task of the process's one Tasks object:
// it starts the thread, counts it, writes a failure that escapes a task to
// the error log with its trace, and stops and joins its tasks when the
// process ends in order. Loops and long waits wait through wait(), which a
// stop cuts short, so a stop reaches every loop at once.
//
// Request threads of the local API are not tasks: the server counts them
// itself, and each is bounded by its read time-out.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orv {

class Tasks {
 public:
  Tasks() = default;
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Runs fn on a thread of its own. `name` labels its failure in the error
  // log. After a stop nothing new starts (the call then returns false).
  bool start(std::string name, std::function<void()> fn);

  // Waits `seconds` on the program clock (orv::clock()) unless a stop comes
  // first; false when stopped. A stop ends the wait within about 0.1 s of
  // real time.
  bool wait(double seconds);
  bool stopping() const;

  // Tasks started and not yet ended.
  int running() const;
  // Waits (in real time) until no task runs; false when `timeout` passed first.
  bool wait_idle(double timeout) const;

  // Asks every task to stop, then waits up to `timeout` seconds of real time
  // for them to end and joins those that did. Returns true when all ended;
  // tasks still blocked (a download without a time-out of its own) are left
  // to the process's exit.
  bool stop_and_join(double timeout);

 private:
  struct Task {
    std::thread thread;
    bool done = false;
  };
  // Joins the threads of tasks that have ended; under mu_.
  void reap_locked();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::list<Task> tasks_;
  int running_ = 0;
  bool stopping_ = false;
};

// The process's tasks.
Tasks& background();

}  // namespace orv
