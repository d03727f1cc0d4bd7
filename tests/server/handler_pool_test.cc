#include "server/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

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

}  // namespace
}  // namespace orv::server
