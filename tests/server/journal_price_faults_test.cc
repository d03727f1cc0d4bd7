// The journal's price refresh under a failing Steam, in clock time: each
// failure is answered with its message within the bound of Steam's retries,
// the entry stays as it was, and the history cached before is neither lost
// nor replaced by what a broken answer held.
#include <gtest/gtest.h>

#include <chrono>

#include "core/journal/journal.h"
#include "core/prices/price_book.h"
#include "sim/documents.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/raw_http.h"
#include "support/sample_contract.h"
#include "support/sandbox.h"
#include "support/sim_services.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

TEST(JournalPriceFaults, EachFailureIsAnsweredWithItsMessageAndChangesNothing) {
  struct Case {
    const char* what;
    std::string fault;
    std::string error;   // the start of the reply's error
    double clock_bound;  // the most clock seconds the reply may take
    double real_bound = 5;
  };
  const std::string limited = "Steam ограничил запросы, история продаж не получены.";
  const Case cases[] = {
      {"429 storm", "status:429", limited, 360 + SALES_DELAY + 1},
      {"Retry-After past any ceiling", "status:429,retry_after:86400", limited, 360 + SALES_DELAY + 1},
      {"5xx", "status:503", "Steam ответил ошибкой 503", 3 + 8 + SALES_DELAY + 1},
      {"time-out", "delay:5", "Нет связи со Steam (", SALES_DELAY + 1, 4},
      {"dropped connection", "drop", "Нет связи со Steam (", SALES_DELAY + 1},
      {"short body", "short", "Нет связи со Steam (", SALES_DELAY + 1},
      {"cut-off page", "damaged", "Steam отдал историю продаж в незнакомом виде", SALES_DELAY + 1},
      {"unreadable points", "shape:bad_points", "Steam отдал историю продаж в незнакомом виде",
       SALES_DELAY + 1},
      {"roubles without a rate", "shape:rub", "Steam отдал цены в рублях, а курс доллара не загружен",
       SALES_DELAY + 1},
  };
  test::Sandbox box;
  test::FastClock clock(1.76e9);
  test::ScopedClock scoped(&clock);
  test::SimServices sim;
  test::FakeDesktop desk;
  test::TestApi api;
  api.app.settings.set(std::make_shared<Settings>());
  auto book = std::make_shared<PriceBook>(api.app.settings.get());
  NetTimeouts t = book->timeouts();
  t.sales = 1.0;
  book->set_timeouts(t);
  api.app.prices.set(book);
  api.app.loading.set_ready();

  std::string name;
  for (const sim::Item* it : sim->world().by_name())
    if (!it->no_history && name.empty()) name = it->name.hash_name;
  Json added = parse_json(
      test::raw_post(
          api.port(), "/api/journal/add",
          Json{{"contract", test::sample_contract()}, {"result", {{"hash", name}, {"skin", "x"}}}}.dump())
          .body);
  const std::string id = added["entry"]["id"];
  ASSERT_EQ(test::raw_post(api.port(), "/api/journal/price", Json{{"id", id}}.dump()).status, 200);
  const Json entries = journal::Journal().all_entries();
  const Json view = parse_json(test::raw_get(api.port(), "/api/journal").body);
  ASSERT_TRUE(view[0]["sales"].is_object()) << view;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.advance(SALES_MAX_AGE + 1);  // the history is due again
    const SalesEntry cached = book->sales()->at(name);
    sim.fault("steam", c.fault);
    const double start = clock.now();
    const auto real_start = std::chrono::steady_clock::now();
    auto r = test::raw_post(api.port(), "/api/journal/price", Json{{"id", id}}.dump());
    const double took = clock.now() - start;
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
    sim->reset();

    EXPECT_EQ(r.status, 400) << r.body;
    Json reply = parse_json(r.body);
    ASSERT_TRUE(reply["error"].is_string()) << r.body;
    EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error, 0), 0u) << reply["error"];
    EXPECT_LE(took, c.clock_bound);
    EXPECT_LE(real, c.real_bound);
    EXPECT_EQ(book->steam_wait_note(), std::nullopt);
    // The entry as it was, and the history cached before still there.
    EXPECT_EQ(journal::Journal().all_entries(), entries);
    EXPECT_EQ(book->sales()->at(name).to_json(), cached.to_json());
  }
  // Steam answers again: the refresh works.
  auto ok = test::raw_post(api.port(), "/api/journal/price", Json{{"id", id}}.dump());
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_GT(book->sales()->at(name).ts, clock.now() - 60);
}

}  // namespace
}  // namespace orv::server
