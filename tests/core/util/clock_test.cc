// The fast clock of development runs: every read and every sleep on one
// scale, and refused wherever it could harm a real run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/tasks.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"

namespace orv {
namespace {

constexpr double kStart = 1.7e9;

// A sleep of N seconds moves the fast clock on by N seconds, before, across
// and after the moment it starts running fast, and costs the base N / speed
// seconds once running fast; the time of a file the system stamps at a base
// moment reads as the fast clock read then.
TEST(SpedUpClock, ReadsSleepsAndFileTimesShareOneScale) {
  test::FastClock base(kStart);
  SpedUpClock fast(180, kStart + 10, base);

  // Unix seconds near 1.7e9 carry about 2e-7 s of rounding, which 180 times
  // fast makes some 4e-5 s.
  constexpr double kTolerance = 1e-4;
  EXPECT_DOUBLE_EQ(fast.now(), kStart);  // before its start it is the base
  struct Step {
    double sleep;
    double base_cost;
  } steps[] = {
      {4, 4},            // still before the start: the base's pace
      {26, 6 + 20 / 180.0},  // 6 s to the start, then 20 s fast
      {3600, 20},        // an hour costs 20 s
      {0.1, 0.1 / 180},  // the slices waits are made of
      {0, 0},
      {-5, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.sleep);
    double before = fast.now(), base_before = base.now();
    fast.sleep(s.sleep);
    EXPECT_NEAR(fast.now() - before, std::max(s.sleep, 0.0), kTolerance);
    EXPECT_NEAR(base.now() - base_before, s.base_cost, kTolerance);
    EXPECT_DOUBLE_EQ(fast.from_system(base.now()), fast.now());
  }
  EXPECT_DOUBLE_EQ(fast.from_system(kStart + 3), kStart + 3);  // a file from before the start
  EXPECT_DOUBLE_EQ(fast.from_system(kStart + 11), kStart + 10 + 180);
}

// The program's waits (the loops' sleeps) go through the installed clock:
// an hour's wait on a clock 180 times fast is 20 s of the base.
TEST(SpedUpClock, TheLoopsWaitsRunOnIt) {
  test::FastClock base(kStart);
  SpedUpClock fast(180, kStart, base);
  test::ScopedClock use(&fast);
  Tasks tasks;
  EXPECT_TRUE(tasks.wait(3600));
  EXPECT_NEAR(base.slept(), 20, 0.01);
  EXPECT_GE(clock().now(), kStart + 3600);
  EXPECT_LT(clock().now(), kStart + 3600 + 1);
}

// A file written now is as old as the fast clock says: not the minutes the
// fast clock ran ahead of the system since it started.
TEST(SpedUpClock, AFileJustWrittenIsNewOnTheFastClock) {
  test::Sandbox box;
  SpedUpClock fast(10, system_clock().now() - 100);  // 900 s ahead of the system
  test::ScopedClock use(&fast);
  auto path = box.write("new.json", "{}");
  auto mtime = file_mtime(path);
  ASSERT_TRUE(mtime.has_value());
  EXPECT_LT(std::fabs(clock().now() - *mtime), 5.0);
}

TEST(ClockSpeed, IsGrantedOnlyToADevelopmentRunOnLocalServices) {
  const double now = kStart;
  const std::vector<std::string> sim = {"http://127.0.0.1:41000/market", "http://localhost:41000/steam",
                                        "http://[::1]:41000/x", ""};
  const std::string an_hour_ago = std::to_string(int64_t(now - 3600));
  const std::string soon = std::to_string(int64_t(now + 30));
  struct Case {
    const char* speed;
    std::string from;  // "-" for none
    bool installed;
    std::vector<std::string> urls;
    double speed_out;  // 0: refused
    double from_out;
  } cases[] = {
      {nullptr, "-", false, sim, 1, 0},
      {"", "-", true, {"https://market.csgo.com"}, 1, 0},
      {"1", "-", false, sim, 1, 0},
      {"180", "-", false, sim, 180, now},
      {"2.5", an_hour_ago, false, sim, 2.5, now - 3600},
      {"1000", soon, false, sim, 1000, now + 30},
      // Not a speed, or a start too far off.
      {"0.5", "-", false, sim, 0, 0},
      {"1001", "-", false, sim, 0, 0},
      {"180x", "-", false, sim, 0, 0},
      {"nan", "-", false, sim, 0, 0},
      {"-5", "-", false, sim, 0, 0},
      {"180", "yesterday", false, sim, 0, 0},
      {"180", std::to_string(int64_t(now - 3700)), false, sim, 0, 0},
      {"180", std::to_string(int64_t(now + 3600)), false, sim, 0, 0},
      // An installed copy, or one real service among the fakes.
      {"180", "-", true, sim, 0, 0},
      {"180", "-", false, {sim[0], "https://market.csgo.com"}, 0, 0},
      {"180", "-", false, {"http://127.0.0.1:80@csfloat.com/"}, 0, 0},
      {"180", "-", false, {"http://localhost.csfloat.com/"}, 0, 0},
      {"180", "-", false, {"https://127.0.0.1.nip.io/"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speed ? c.speed : "(none)") + " from " + c.from);
    ClockSpeedAsk ask = read_clock_speed(c.speed, c.from == "-" ? nullptr : c.from.c_str(), now, c.installed, c.urls);
    if (c.speed_out == 0) {
      EXPECT_EQ(ask.speed, 1);
      EXPECT_FALSE(ask.refusal.empty());
    } else {
      EXPECT_EQ(ask.speed, c.speed_out);
      EXPECT_TRUE(ask.refusal.empty()) << ask.refusal;
      if (c.speed_out > 1) {
        EXPECT_EQ(ask.from, c.from_out);
      }
    }
  }
  // The refusal names the service that is not on this machine.
  auto ask = read_clock_speed("180", nullptr, now, false, {sim[0], "https://market.csgo.com"});
  EXPECT_EQ(ask.refusal_value, "https://market.csgo.com");
}

}  // namespace
}  // namespace orv
