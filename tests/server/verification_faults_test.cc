// A verification under a failing market, in clock time: every kind of
// failed answer ends the run with its message within the bound of Steam's
// retries, a rate limit pauses it for the cooldown and it resumes by itself
// under the same sequence number, and the result stays consistent: every
// row is the old row or a whole new one, the file holds what memory holds,
// and nothing is cached from a broken answer.
#include <gtest/gtest.h>

#include <chrono>

#include "core/favorites/saved_scans.h"
#include "core/prices/price_book.h"
#include "core/util/tasks.h"
#include "core/verify/verification.h"
#include "support/stored_scans.h"
#include "support/verify_world.h"
#include "support/wait.h"

namespace orv::server {
namespace {

using test::saved_scan;
using test::tasks_done;
using test::VerifyWorld;

// Each row is either the row it was or a whole verified row that replaced it.
void expect_rows_consistent(const Json& before, const Json& after) {
  ASSERT_EQ(before["results"].size(), after["results"].size());
  long long replaced = 0;
  for (size_t i = 0; i < before["results"].size(); ++i) {
    const Json& old = before["results"][i];
    const Json& row = after["results"][i];
    if (row == old) continue;
    ++replaced;
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(row["spec"], old["spec"]);
    EXPECT_EQ(row["before_profit"], old["profit"]);
    EXPECT_EQ(row["before_cost"], old["cost"]);
    EXPECT_TRUE(row["_rev"].is_number_integer());
    EXPECT_TRUE(row["verified"] == true || row["verified_partial"] == true);
    for (const char* k : {"profit", "cost", "ev", "inputs", "outputs"}) EXPECT_TRUE(row.contains(k)) << k;
  }
  EXPECT_EQ(after.value("rev", 0LL), replaced);
}

using test::newest;

TEST(VerificationFaults, EveryFailedAnswerEndsTheRunWithItsMessageAndLeavesTheResultWhole) {
  struct Case {
    const char* what;
    const char* service;
    std::string fault;
    std::string error;    // the start of the run's error
    bool rate_limit;      // a cooldown and a resume follow
    double clock_bound;   // the most clock seconds from the first failed answer to the run's end
    double real_bound;    // the most real seconds from the fault to the run's end
    bool market = false;  // a Market.CSGO buy with a market key instead of Steam
  };
  const std::string limited = "Steam ограничил запросы, лесенка цен не получены.";
  const Case cases[] = {
      // Four refusals: 60 + 120 + 180 s of pauses, after the spacing.
      {"429 storm", "steam", "status:429,path:itemorders", limited, true, 360 + 1, 5},
      // Steam's pauses follow the attempt, whatever the answer asks for.
      {"Retry-After past any ceiling", "steam", "status:429,retry_after:86400,path:itemorders", limited, true,
       360 + 1, 5},
      {"5xx", "steam", "status:503,path:itemorders", "Steam ответил ошибкой 503", false, 3 + 8 + 1, 5},
      {"5xx on the histories", "steam", "status:502,path:listings", "Steam ответил ошибкой 502", false,
       3 + 8 + 1, 5},
      // The answer would come 5 s late; the 1 s time-out ends the run long before
      // (the margin covers a sanitizer build on a loaded machine).
      {"time-out", "steam", "delay:5,path:itemorders", "Нет связи со Steam (", false, 1, 4},
      {"cut-off body", "steam", "damaged,path:itemorders", "Steam не отдал лесенку цен", false, 1, 5},
      {"short body", "steam", "short,path:itemorders", "Нет связи со Steam (", false, 1, 5},
      {"dropped connection", "steam", "drop,path:itemorders", "Нет связи со Steam (", false, 1, 5},
      {"histogram as a list", "steam", "shape:list,path:itemorders", "Steam не отдал лесенку цен", false, 1,
       5},
      {"history in euros", "steam", "shape:eur,path:listings",
       "Steam отдал историю в незнакомой валюте (включён VPN другой страны?)", false, 1, 5},
      {"Market.CSGO 429", "market_api", "status:429",
       "Market.CSGO временно ограничил запросы, попробуй через минуту.", true, 1, 5, true},
      {"Market.CSGO 5xx", "market_api", "status:500", "Market.CSGO ответил ошибкой 500", false, 1, 5, true},
      {"Market.CSGO cut-off body", "market_api", "damaged", "", false, 1, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HoldingClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    NetTimeouts t = w.book().timeouts();
    t.depth = 1.0;  // the time-out case's answer comes 5 s late
    w.book().set_timeouts(t);
    const std::string buy = c.market ? "market" : "steam";
    const std::string key = buy + ">steam";
    if (c.market) w.book().set_market_key("demo");
    w.scan(buy, "steam", 8);
    w.age_caches(clock);
    const Json before = test::whole(w.app.state.scan_result(key));

    clock.hold_when([&] { return w.app.state.verify().checked >= 2; });
    start_verification(w.app, key, 0);
    ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
    const long long seq = w.app.state.verify().seq;
    const double fault_at = clock.now();
    const double depth_at = newest(*w.book().depth()), sales_at = newest(*w.book().sales());
    const std::string part = c.fault.find("path:itemorders") != std::string::npos ? "itemorders"
                             : c.fault.find("path:listings") != std::string::npos ? "/market/listings/"
                                                                                  : "";
    const size_t asked_before = w.sim().requests(c.service, part).size();
    w.sim().fault(c.service, c.fault);
    clock.hold_when([&] { return w.app.state.verify().cooldown_until > 0; });
    const auto real_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::wait_for([&] { return !w.app.state.verify().running; }, 30));
    if (c.rate_limit) {
      ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
    } else {
      ASSERT_TRUE(tasks_done(w.app));
    }
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
    // From the first answer that failed.
    auto failing = w.sim().requests(c.service, part);
    ASSERT_GT(failing.size(), asked_before);
    const double took = clock.now() - failing[asked_before].time;

    Verification v = w.app.state.verify();
    ASSERT_TRUE(v.error.has_value());
    EXPECT_EQ(v.error.value_or("").rfind(c.error, 0), 0u) << v.error.value_or("(none)");
    EXPECT_FALSE(v.stopped);
    EXPECT_EQ(v.seq, seq);
    EXPECT_EQ(v.eta, 0);
    EXPECT_LE(took, c.clock_bound);
    EXPECT_LE(real, c.real_bound);
    EXPECT_GE(v.checked, 2);
    EXPECT_EQ(w.book().steam_wait_note(), std::nullopt);
    Json status = w.call("GET", "/api/status").second["verify"];
    EXPECT_EQ(status["error"], *v.error);
    EXPECT_EQ(status["running"], false);

    // The result: old rows and whole new rows, saved as held; still waiting
    // for the rest of the full run.
    auto mid = w.app.state.scan_result(key);
    expect_rows_consistent(before, test::whole(mid));
    EXPECT_EQ(test::whole(mid)["verify_incomplete"], true);
    EXPECT_EQ(saved_scan(key), test::whole(mid));
    // Nothing from the failed answers reached the caches.
    if (std::string(c.service) == "steam" && c.fault.find("itemorders") != std::string::npos) {
      EXPECT_LE(newest(*w.book().depth()), std::max(depth_at, fault_at))
          << "an order book cached after the fault";
    }
    if (c.fault.find("listings") != std::string::npos) {
      EXPECT_LE(newest(*w.book().sales()), std::max(sales_at, fault_at)) << "a history cached after the fault";
    }

    if (!c.rate_limit) {
      EXPECT_EQ(v.cooldown_until, 0);
      continue;
    }
    // Paused for the cooldown; the market recovers and the run resumes by
    // itself under the same sequence number, keeping the rows done so far.
    EXPECT_NEAR(v.cooldown_until - clock.now(), RESUME_AFTER, 1.0);
    EXPECT_FALSE(v.running);
    const long long checked = v.checked;
    w.sim()->reset();
    clock.release();
    ASSERT_TRUE(tasks_done(w.app));
    Verification after = w.app.state.verify();
    EXPECT_EQ(after.seq, seq);
    EXPECT_EQ(after.error, std::nullopt);
    EXPECT_EQ(after.cooldown_until, 0);
    EXPECT_EQ(after.checked, 8);
    EXPECT_GE(clock.now() - fault_at, RESUME_AFTER);
    auto done = w.app.state.scan_result(key);
    expect_rows_consistent(before, test::whole(done));
    EXPECT_EQ(test::whole(done)["rev"], 8);  // rows before the pause were not done again
    EXPECT_GE(checked, 2);
    EXPECT_EQ(test::whole(done)["verify_incomplete"], false);
    EXPECT_EQ(saved_scan(key), test::whole(done));
  }
}

// A 429 storm that outlasts the resume: the resumed run is limited again and
// pauses again under the same sequence number; a stop in the second pause
// cancels the next resume and keeps every verified row.
TEST(VerificationFaults, AStormThatOutlastsTheResumePausesAgainUntilStopped) {
  test::HoldingClock clock(VerifyWorld::kStart);
  VerifyWorld w(&clock);
  const std::string key = "steam>steam";
  w.scan("steam", "steam", 8);
  w.age_caches(clock);
  clock.hold_when([&] { return w.app.state.verify().checked >= 3; });
  start_verification(w.app, key, 0);
  ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0; }));
  const long long seq = w.app.state.verify().seq;
  const long long verified = w.app.state.verify().checked;
  w.sim().fault("steam", "status:429");

  // The first pause.
  clock.hold_when([&] { return w.app.state.verify().cooldown_until > 0; });
  ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0 && !w.app.state.verify().running; }));
  const double first = w.app.state.verify().cooldown_until;
  // The resumed run, limited again: the second pause.
  clock.hold_when([&] {
    Verification v = w.app.state.verify();
    return v.cooldown_until > first;
  });
  ASSERT_TRUE(test::wait_for([&] { return clock.held() > 0 && !w.app.state.verify().running; }, 30));
  Verification second = w.app.state.verify();
  EXPECT_EQ(second.seq, seq);
  EXPECT_GE(second.cooldown_until - first, RESUME_AFTER);
  EXPECT_EQ(second.checked, verified);  // counted again, not fetched again
  EXPECT_NE(second.error.value_or("").find("ограничил"), std::string::npos);

  EXPECT_EQ(w.post("/api/verify_stop", Json::object()).first, 200);
  clock.release();
  ASSERT_TRUE(tasks_done(w.app));
  Verification v = w.app.state.verify();
  EXPECT_EQ(v.seq, seq + 1);
  EXPECT_EQ(v.cooldown_until, 0);
  EXPECT_FALSE(v.running);
  auto r = w.app.state.scan_result(key);
  EXPECT_EQ(test::whole(r)["rev"], verified);
  EXPECT_EQ(saved_scan(key), test::whole(r));
}

}  // namespace
}  // namespace orv::server
