// The Steam check of one contract under a failing market, in clock time:
// each failed answer is named in the reply and in the progress, the check
// still evaluates with what arrived, its request thread replies within the
// bound of the retries, and nothing is cached from a broken answer.
#include <gtest/gtest.h>

#include <chrono>

#include "core/prices/price_book.h"
#include "core/util/strings.h"
#include "core/verify/live_checks.h"
#include "core/verify/steam_check.h"
#include "core/calc/spec_rows.h"
#include "support/verify_world.h"

namespace orv::server {
namespace {

using test::VerifyWorld;

using test::newest;

TEST(SteamCheckFaults, EachFailedAnswerIsNamedAndTheReplyComesWithinItsBound) {
  struct Case {
    const char* what;
    const char* service;
    std::string fault;
    std::string error;      // the start of the reply's error
    double extra;           // clock seconds the failure may add to a clean check
    bool books_failed;      // no order book arrived
    bool outcomes_failed;   // no outcome arrived
    bool cs2cap = false;    // a CS2Cap key is set: each outcome also asks CS2Cap
    double real_bound = 5;  // real seconds for the whole reply
  };
  const Case cases[] = {
      // Steam's pauses after 429 answers outlast the check's own bound, which
      // ends it and says so; the pauses on the order books leave no time for
      // the histories.
      {"429 storm on the order books", "steam", "status:429,path:itemorders", steam_check_limit_text(),
       STEAM_CHECK_LIMIT, true, true},
      {"429 storm on the histories", "steam", "status:429,path:listings", steam_check_limit_text(),
       STEAM_CHECK_LIMIT, false, true},
      {"Steam's Retry-After past any ceiling", "steam", "status:429,retry_after:86400", steam_check_limit_text(),
       STEAM_CHECK_LIMIT, true, true},
      {"CS2Cap's Retry-After past its ceiling", "cs2cap", "status:429,retry_after:121",
       "Бесплатные запросы CS2Cap на этот месяц закончились.", 0, false, true, true},
      {"CS2Cap 5xx", "cs2cap", "status:500", "CS2Cap ответил ошибкой 500", 0, false, true, true},
      {"5xx", "steam", "status:503,path:itemorders", "Steam ответил ошибкой 503", 11, true, false},
      {"time-out", "steam", "delay:5,path:itemorders", "Нет связи со Steam (", 0, true, false, false, 4},
      {"time-out of a history", "steam", "delay:5,path:listings", "Нет связи со Steam (", 0, false, true,
       false, 4},
      {"cut-off order book", "steam", "damaged,path:itemorders", "Steam не отдал лесенку цен", 0, true,
       false},
      {"short order book", "steam", "short,path:itemorders", "Нет связи со Steam (", 0, true, false},
      {"order book as a list", "steam", "shape:list,path:itemorders", "Steam не отдал лесенку цен", 0, true,
       false},
      {"history of unreadable points", "steam", "shape:bad_points,path:listings",
       "Steam отдал историю продаж в незнакомом виде", 0, false, true},
      {"CS2Cap cut-off body", "cs2cap", "damaged", "", 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FastClock clock(VerifyWorld::kStart);
    VerifyWorld w(&clock);
    NetTimeouts t = w.book().timeouts();
    t.depth = 1.0;
    t.sales = 1.0;
    w.book().set_timeouts(t);
    if (c.cs2cap) w.book().set_cs2cap_key("demo");
    Json spec = w.scan("steam", "steam", 3, Json{{"mix", true}})->row(0)["spec"];
    w.age_caches(clock);
    auto inputs = inputs_from_spec(w.db(), spec);
    const auto books = input_names(inputs, true);
    const auto outcomes = history_names(w.db(), inputs);
    ASSERT_FALSE(books.empty());
    ASSERT_FALSE(outcomes.empty());

    const double before_depth = newest(*w.book().depth()), before_sales = newest(*w.book().sales());
    const double before_live = newest(*w.book().steam());
    w.sim().fault(c.service, c.fault);
    const double start = clock.now();
    const auto real_start = std::chrono::steady_clock::now();
    auto [status, reply] =
        w.post("/api/steam_check", Json{{"spec", spec}, {"buy", "steam"}, {"sell", "steam"}});
    const double took = clock.now() - start;
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();

    ASSERT_EQ(status, 200) << reply;
    EXPECT_EQ(reply["error"].is_string() ? reply["error"].get<std::string>().rfind(c.error, 0) : 1u, 0u)
        << reply["error"];
    // Evaluated with whatever arrived.
    EXPECT_TRUE(reply["profit"].is_number()) << reply;
    EXPECT_EQ(reply["checked_inputs"], c.books_failed ? 0 : books.size());
    EXPECT_EQ(reply["checked_outputs"], c.outcomes_failed ? 0 : outcomes.size());
    // The request thread's bound: the clean check's spacing plus what the
    // failure's retries may add.
    const double clean = DEPTH_DELAY * books.size() + SALES_DELAY * outcomes.size() +
                         (c.cs2cap ? CS2CAP_DELAY * outcomes.size() : 0);
    EXPECT_LE(took, clean + c.extra + 1) << "clean " << clean;
    EXPECT_LE(took, STEAM_CHECK_LIMIT + 1);
    EXPECT_LE(real, c.real_bound);
    Json steam = w.call("GET", "/api/status").second["steam"];
    EXPECT_EQ(steam["running"], false);
    EXPECT_EQ(steam["error"], reply["error"]);
    EXPECT_EQ(w.call("GET", "/api/status").second["verify"]["wait_note"], nullptr);
    // Nothing cached from the failed answers.
    if (c.books_failed) {
      EXPECT_LE(newest(*w.book().depth()), before_depth);
    }
    if (c.outcomes_failed && std::string(c.service) == "steam") {
      EXPECT_LE(newest(*w.book().sales()), before_sales);
    }
    if (std::string(c.service) == "cs2cap") {
      for (const auto& [name, e] : *w.book().steam())
        if (std::find(outcomes.begin(), outcomes.end(), name) != outcomes.end()) {
          EXPECT_LE(e.ts, std::max(before_live, start)) << name;
        }
    }
  }
}

}  // namespace
}  // namespace orv::server
