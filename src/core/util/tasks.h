// The owner of the program's background work.
//
// Every thread the program starts for background work is a task of a Tasks
// object, which starts the thread, counts it, writes a failure that escapes
// a task to the error log with its trace, and stops and joins its tasks when
// the program ends in order. The application object (its Workspace) owns
// the tasks of its workflows: the start-up, the loops, scans, verifications
// and auto-scan runs. Work with no application object at hand (the
// catalogue's refreshes, the updater's download) runs on the process's
// background(). Loops and long waits wait through wait(), which a stop cuts
// short, so a stop reaches every loop at once.
//
// Each task runs with a cancel check (util/cancel.h) that fires once a stop
// is asked for, so its paced waits, Steam's pauses and its requests in
// flight end within a fraction of a second too; a task may put a narrower
// check of its own in place (one that also tests stopping()).
//
// The local API's I/O threads and handler threads are not tasks: the server
// owns and bounds them itself (one handler thread at most per connection),
// and joins them when it ends.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "core/util/mutex.h"

namespace orv {

class Tasks {
 public:
  Tasks() = default;
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Runs fn on a thread of its own. `name` labels its failure in the error
  // log. After a stop nothing new starts (the call then returns false).
  bool start(std::string name, std::function<void()> fn) EXCLUDES(mu_);

  // Waits `seconds` on the program clock (orv::clock()) unless a stop comes
  // first; false when stopped. A stop ends the wait within about 0.1 s of
  // real time.
  bool wait(double seconds);
  bool stopping() const EXCLUDES(mu_);

  // Tasks started and not yet ended.
  int running() const EXCLUDES(mu_);
  // Waits (in real time) until no task runs; false when `timeout` passed first.
  bool wait_idle(double timeout) const EXCLUDES(mu_);

  // Asks every task to stop, without waiting: nothing new starts, waits and
  // cancel checks fire.
  void stop() EXCLUDES(mu_);

  // Asks every task to stop, then waits up to `timeout` seconds of real time
  // for them to end and joins them. Returns true when all ended. A task
  // still running then (something that no stop reaches) is named in the
  // error log and let go; the caller must then not return from main, whose
  // clean-up it could meet, but end the process at once.
  bool stop_and_join(double timeout) EXCLUDES(mu_);

 private:
  struct Task {
    std::thread thread;
    std::string name;
    bool done = false;
  };
  // Joins the threads of tasks that have ended.
  void reap_locked() REQUIRES(mu_);
  // Waits until no task runs or `timeout` seconds of real time have passed;
  // true when none runs.
  bool wait_none_running(double timeout) const REQUIRES(mu_);

  // Guards the task list, the running count and the stop flag; cv_ is
  // notified when a task ends or a stop is asked for.
  mutable Mutex mu_;
  mutable CondVar cv_;
  std::list<Task> tasks_ GUARDED_BY(mu_);
  int running_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
};

// The process's tasks, for work that has no application object at hand.
Tasks& background();

}  // namespace orv
