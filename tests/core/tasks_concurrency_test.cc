// The owner of background work: a stop reaches every loop at once, tasks
// are counted and joined, a failure is logged under the task's name.
#include "core/util/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/net/http_client.h"
#include "core/prices/pacing.h"
#include "core/util/errors.h"
#include "core/util/strings.h"
#include "fakes/fake_http.h"
#include "support/captured_stderr.h"
#include "support/wait.h"

namespace orv {
namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(ConcurrentTasks, AStopEndsEveryWaitingLoopAndJoinsIt) {
  Tasks tasks;
  std::atomic<int> passes{0}, ended{0};
  for (int i = 0; i < 4; ++i) {
    tasks.start("loop", [&, i] {
      while (tasks.wait(i == 0 ? 0.001 : 3600)) ++passes;
      ++ended;
    });
  }
  ASSERT_TRUE(test::wait_for([&] { return passes.load() > 3; }));
  EXPECT_EQ(tasks.running(), 4);
  auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(tasks.stop_and_join(5));
  EXPECT_LT(seconds_since(t), 1.0);  // an hour-long wait ends at once
  EXPECT_EQ(ended.load(), 4);
  EXPECT_EQ(tasks.running(), 0);
  EXPECT_TRUE(tasks.stopping());
  EXPECT_FALSE(tasks.start("late", [] {}));
}

// A stop also reaches what waits outside the task's own loop: a paced wait
// (Steam's pause, a service's spacing) and a request the service never
// answers end at once, the tasks are joined, and the stop is no failure.
TEST(ConcurrentTasks, AStopEndsAPacedWaitAndARequestInFlightOfEveryTask) {
  test::FakeHttp fake;
  fake.on("/hang", test::Answer{200, "late", {}, 2.0});
  test::CapturedStderr err;
  std::atomic<int> cancelled{0}, started{0};
  {
    Tasks tasks;
    tasks.start("Steam pause", [&] {
      ++started;
      try {
        cancellable_sleep(3600);
      } catch (const Cancelled&) {
        ++cancelled;
        throw;
      }
    });
    tasks.start("price list download", [&] {
      ++started;
      HttpRequest req;
      req.url = fake.url() + "/hang";
      req.timeout = 60;
      http_send(req);
    });
    ASSERT_TRUE(test::wait_for([&] { return started.load() == 2 && fake.hits("/hang") == 1; }, 10));
    auto t = std::chrono::steady_clock::now();
    EXPECT_TRUE(tasks.stop_and_join(5));
    EXPECT_LT(seconds_since(t), 1.0);
    EXPECT_EQ(cancelled.load(), 1);
  }
  const std::string said = err.text();
  EXPECT_FALSE(contains(said, "Traceback")) << said;
}

TEST(ConcurrentTasks, TasksStartedFromManyThreadsAreCountedUntilTheyEnd) {
  Tasks tasks;
  std::atomic<int> done{0};
  std::vector<std::thread> starters;
  for (int t = 0; t < 8; ++t)
    starters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) tasks.start("short", [&] { ++done; });
    });
  for (auto& s : starters) s.join();
  EXPECT_TRUE(tasks.wait_idle(10));
  EXPECT_EQ(done.load(), 400);
  EXPECT_EQ(tasks.running(), 0);
}

TEST(ConcurrentTasks, AFailureIsLoggedUnderTheTasksNameAndEndsOnlyThatTask) {
  Tasks tasks;
  std::atomic<bool> other{false};
  test::CapturedStderr err;
  tasks.start("name table refresh zh", [] { throw std::runtime_error("no network"); });
  tasks.start("quiet", [&] { other = true; });
  ASSERT_TRUE(tasks.wait_idle(10));
  std::string text = err.text();
  EXPECT_TRUE(contains(text, "Traceback (name table refresh zh): ")) << text;
  EXPECT_TRUE(contains(text, "no network")) << text;
  EXPECT_TRUE(other.load());
}

// Something no stop reaches: named in the error log and let go, so that the
// end can fall back to ending the process at once.
TEST(ConcurrentTasks, ATaskThatDoesNotEndInTimeIsNamedAndLeftToTheExit) {
  Tasks tasks;
  std::atomic<bool> release{false};
  test::CapturedStderr err;
  tasks.start("blocked download", [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(tasks.stop_and_join(0.05));
  EXPECT_EQ(tasks.running(), 1);
  const std::string said = err.text();
  EXPECT_TRUE(contains(said, "Traceback (blocked download): ")) << said;
  EXPECT_TRUE(contains(said, "still running at the end of the program")) << said;
  release = true;
  EXPECT_TRUE(tasks.wait_idle(10));
}

}  // namespace
}  // namespace orv
