// The annotated lock types: a wait lets go of the lock and holds it again on
// return, a timed wait ends at its deadline or at a notify, and a MutexLock
// let go early and taken again ends holding nothing.
#include "core/util/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orv {
namespace {

using namespace std::chrono_literals;

struct Flag {
  Mutex mu;
  CondVar cv;
  bool set GUARDED_BY(mu) = false;
};

// Whether another thread can take the lock now (it lets go of it at once).
bool free_for_others(Mutex& mu) {
  bool got = false;
  std::thread t([&] {
    if (mu.try_lock()) {
      got = true;
      mu.unlock();
    }
  });
  t.join();
  return got;
}

void set_later(Flag& f, std::chrono::milliseconds after) {
  std::this_thread::sleep_for(after);
  MutexLock g(f.mu);  // taken while the other thread waits
  f.set = true;
  f.cv.notify_all();
}

TEST(CondVar, WaitLetsGoOfTheLockAndHoldsItAgainOnWaking) {
  Flag f;
  std::thread setter(set_later, std::ref(f), 20ms);
  {
    MutexLock g(f.mu);
    while (!f.set) f.cv.wait(f.mu);
    EXPECT_TRUE(f.set);
    EXPECT_FALSE(free_for_others(f.mu));
  }
  setter.join();
  EXPECT_TRUE(free_for_others(f.mu));
}

TEST(CondVar, WaitUntilEndsAtItsDeadlineOrAtANotify) {
  Flag f;
  {
    MutexLock g(f.mu);
    auto start = CondVar::Clock::now();
    bool woken = true;
    while (!f.set && woken) woken = f.cv.wait_until(f.mu, start + 50ms);
    EXPECT_FALSE(woken);
    EXPECT_GE(CondVar::Clock::now() - start, 50ms);
    EXPECT_FALSE(free_for_others(f.mu));
  }
  std::thread setter(set_later, std::ref(f), 20ms);
  {
    MutexLock g(f.mu);
    auto deadline = CondVar::Clock::now() + 30s;
    bool woken = true;
    while (!f.set && woken) woken = f.cv.wait_until(f.mu, deadline);
    EXPECT_TRUE(f.set);
    EXPECT_LT(CondVar::Clock::now(), deadline);
  }
  setter.join();
}

TEST(MutexLock, LetGoEarlyAndTakenAgainEndsHoldingNothing) {
  Mutex mu;
  {
    MutexLock g(mu);
    g.unlock();
    EXPECT_TRUE(free_for_others(mu));
    g.lock();
    EXPECT_FALSE(free_for_others(mu));
  }
  EXPECT_TRUE(free_for_others(mu));
  {
    MutexLock g(mu);
    g.unlock();
  }  // the scope's end lets go of nothing more (a second unlock is undefined)
  EXPECT_TRUE(free_for_others(mu));
}

}  // namespace
}  // namespace orv
