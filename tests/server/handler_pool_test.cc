#include "server/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "core/prices/pacing.h"
#include "core/util/errors.h"
#include "core/util/mutex.h"
#include "support/wait.h"

namespace orv::server {
namespace {

// A job never waits for a running one: each held job has a thread of its own.
TEST(HandlerPool, AJobNeverWaitsBehindAHeldOne) {
  HandlerPool pool;
  std::atomic<bool> release{false};
  std::atomic<int> held{0};
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(pool.run([&] {
      held.fetch_add(1);
      test::wait_for([&] { return release.load(); }, 20);
    }));
  EXPECT_TRUE(test::wait_for([&] { return held.load() == 8; }, 10));
  EXPECT_EQ(pool.threads(), 8);
  release = true;
  // Joined before the job's locals go.
  EXPECT_TRUE(pool.stop_and_join(10));
}

// Jobs one after another reuse the thread that waited least; threads idle
// past their time end, and a stopped pool takes no more jobs.
TEST(HandlerPool, ReusesTheLastIdleThreadAndEndsIdleOnes) {
  HandlerPool pool(0.3);
  Mutex mu;
  std::set<std::thread::id> ids;
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.run([&] {
      MutexLock g(mu);
      ids.insert(std::this_thread::get_id());
      done.fetch_add(1);
    }));
    ASSERT_TRUE(test::wait_for([&] { return done.load() == i + 1; }, 10));
    ASSERT_TRUE(test::wait_for([&] { return pool.waiting() == 1; }, 10));
    EXPECT_EQ(pool.threads(), 1);
  }
  {
    MutexLock g(mu);
    EXPECT_EQ(ids.size(), 1u);
  }
  EXPECT_TRUE(test::wait_for([&] { return pool.threads() == 0; }, 10));
  pool.stop();
  EXPECT_FALSE(pool.run([] {}));
}

// The end of the server: handlers in a paced wait are cancelled, idle
// threads end, and every thread is joined within the bound.
TEST(HandlerPool, StopAndJoinCancelsWaitingHandlersAndJoinsEveryThread) {
  HandlerPool pool;
  std::atomic<int> waiting{0}, cancelled{0}, quick{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool.run([&] {
      ++waiting;
      try {
        cancellable_sleep(3600);
      } catch (const Cancelled&) {
        ++cancelled;
      }
    }));
  ASSERT_TRUE(pool.run([&] { ++quick; }));
  ASSERT_TRUE(test::wait_for([&] { return waiting.load() == 3 && quick.load() == 1 && pool.waiting() == 1; }, 10));
  auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.stop_and_join(5));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(), 1.0);
  EXPECT_EQ(cancelled.load(), 3);
  EXPECT_EQ(pool.threads(), 0);
  EXPECT_FALSE(pool.run([] {}));
  // A job that no stop reaches is let go after the bound.
  HandlerPool other;
  std::atomic<bool> release{false};
  ASSERT_TRUE(other.run([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  ASSERT_TRUE(test::wait_for([&] { return other.threads() == 1; }, 10));
  EXPECT_FALSE(other.stop_and_join(0.05));
  release = true;
  EXPECT_TRUE(test::wait_for([&] { return other.threads() == 0; }, 10));
  EXPECT_TRUE(other.stop_and_join(10));
}

}  // namespace
}  // namespace orv::server
