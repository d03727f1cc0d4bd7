// A stop is a stop: POST /api/verify_stop ends a verification within a
// second of real time while a service holds its answer back, because the
// request in flight is ended, not waited out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/verify/verification.h"
#include "support/verify_world.h"
#include "support/wait.h"

namespace orv::server {
namespace {

using test::VerifyWorld;

TEST(VerifyStop, AStopEndsTheRunWithinASecondWhileAServiceHangs) {
  struct Case {
    const char* service;  // the simulator's service that hangs
    const char* buy;
    const char* key;
  } cases[] = {
      {"steam", "steam", "steam>steam"},      // an order book
      {"csfloat", "steam", "steam>steam"},    // a float premium
      {"market_api", "market", "market>steam"},  // the market's float-filtered offers
  };
  using Steady = std::chrono::steady_clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    test::FastClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    w.scan(c.buy, "steam", 4);
    w.age_caches(clock);
    w.book().set_csfloat_key("demo");
    w.book().set_market_key("demo");
    const int before = w.sim().count(c.service);
    // Far longer than a stop may take; the simulator ends the wait when it stops.
    w.sim().fault(c.service, "delay:20");
    start_verification(w.app, c.key, 0);
    ASSERT_TRUE(test::wait_for([&] { return w.sim().count(c.service) > before; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(w.app.state.verify().running);
    const auto stop = Steady::now();
    EXPECT_EQ(w.post("/api/verify_stop", Json::object()).first, 200);
    ASSERT_TRUE(test::wait_for([&] { return !w.app.state.verify().running; }, 30));
    const double took = std::chrono::duration<double>(Steady::now() - stop).count();
    EXPECT_LT(took, 1.0);
    EXPECT_TRUE(w.app.state.verify().stopped);
    // A stop is no rate limit: no pause, no resume.
    EXPECT_EQ(w.app.state.verify().cooldown_until, 0);
    ASSERT_TRUE(test::tasks_done(w.app));
  }
}

}  // namespace
}  // namespace orv::server
