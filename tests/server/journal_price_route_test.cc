// The journal's price refresh against the simulated Steam: the received
// skin's sales history fetched at the current rate and shown in the view;
// Steam's failures answered with their message.
#include <gtest/gtest.h>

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

TEST(JournalPriceRoute, TheReceivedSkinsSalesComeFromSteamAndShowInTheJournal) {
  test::Sandbox box;
  test::FastClock clock(1.76e9);
  test::ScopedClock scoped(&clock);
  test::SimServices sim;
  test::FakeDesktop desk;
  test::TestApi api;
  api.app.settings.set(std::make_shared<Settings>());
  auto book = std::make_shared<PriceBook>(api.app.settings.get());
  api.app.prices.set(book);
  api.app.loading.set_ready();

  std::string name;
  for (const sim::Item* it : sim->world().by_name())
    if (!it->no_history && name.empty()) name = it->name.hash_name;
  ASSERT_FALSE(name.empty());
  Json added = parse_json(
      test::raw_post(
          api.port(), "/api/journal/add",
          Json{{"contract", test::sample_contract()}, {"result", {{"hash", name}, {"skin", "x"}}}}.dump())
          .body);
  std::string id = added["entry"]["id"];
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/journal").body)[0]["sales"], Json());

  auto r = test::raw_post(api.port(), "/api/journal/price", Json{{"id", id}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(parse_json(r.body), Json({{"ok", true}}));
  Json sales = parse_json(test::raw_get(api.port(), "/api/journal").body)[0]["sales"];
  Json want =
      sim::sales_stats(sim->world().sales_history(*sim->world().find(name), clock.now()), 7, clock.now());
  EXPECT_EQ(sales["n7"], want["n"]) << sales;
  EXPECT_EQ(sim.count("steam", "/market/listings/"), 1);
  // A history younger than its age limit is not asked for again.
  test::raw_post(api.port(), "/api/journal/price", Json{{"id", id}}.dump());
  EXPECT_EQ(sim.count("steam", "/market/listings/"), 1);

  // Steam in another currency: the failure's own message, a 400.
  clock.advance(SALES_MAX_AGE + 1);
  sim->set_fault("steam", sim::parse_fault_spec("shape:eur"));
  auto failed = test::raw_post(api.port(), "/api/journal/price", Json{{"id", id}}.dump());
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(parse_json(failed.body),
            Json({{"error", "Steam отдал историю в незнакомой валюте (включён VPN другой страны?)"}}));
}

}  // namespace
}  // namespace orv::server
