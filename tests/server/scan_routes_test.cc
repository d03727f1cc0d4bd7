#include <gtest/gtest.h>

#include "core/favorites/saved_scans.h"
#include "core/util/gzip.h"
#include "fakes/catalogue_fake.h"
#include "fakes/price_fakes.h"
#include "server/scan_routes.h"
#include "server/startup.h"
#include "support/loaded_market.h"
#include "support/raw_http.h"
#include "support/test_api.h"
#include "support/wait.h"

namespace orv::server {
namespace {

class ScanRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    api.app.db.set(market.db);
    api.app.prices.set(market.book);
    api.app.settings.set(market.book->settings);
    api.app.loading.set_ready();
  }
  Json status() { return parse_json(test::raw_get(api.port(), "/api/status").body); }
  bool idle() { return status()["scan"]["running"] == false; }

  test::LoadedMarket market;
  test::TestApi api;
};

TEST_F(ScanRoutes, AScanRunsInTheBackgroundAndItsResultIsKeptAndSaved) {
  auto first = test::raw_post(api.port(), "/api/scan", R"({"mix": false, "limit": 20})");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(parse_json(first.body), parse_json(R"({"ok": true})"));
  auto second = test::raw_post(api.port(), "/api/scan", "{}");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(parse_json(second.body)["error"], "Скан уже идёт");
  EXPECT_EQ(api.app.state.verify()["seq"], 1);  // the refused start bumped nothing
  ASSERT_TRUE(test::wait_for([&] { return idle(); }, 60));

  Json s = status();
  EXPECT_EQ(s["scan"]["progress"], 1.0);
  EXPECT_EQ(s["scan"]["error"], nullptr);
  EXPECT_EQ(s["scan"]["has_result"], true);
  EXPECT_EQ(s["defaults"]["limit"], 300);
  Json result = parse_json(test::raw_get(api.port(), "/api/scan_result?key=market%3Emarket").body);
  EXPECT_EQ(result["results"].size(), 20u);
  EXPECT_TRUE(result["saved_at"].is_number());
  EXPECT_FALSE(result.contains("_fresh"));
  EXPECT_FALSE(result.contains("rev"));
  EXPECT_EQ(result["params"]["mix"], false);
  // Saved compressed under its scenario.
  auto saved = all_last_scans();
  ASSERT_EQ(saved.count("market>market"), 1u);
  EXPECT_EQ(saved["market>market"], result);
  auto bytes = read_file(market.box.data() / "last_scan_market_to_market.json");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(is_gzip(*bytes));
}

TEST_F(ScanRoutes, UnknownScenariosAnswerAnEmptyObject) {
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/scan_result?key=steam%3Emarket").body), Json::object());
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/scan_result").body), Json::object());
}

TEST_F(ScanRoutes, OnlyTheRowsChangedSinceARevision) {
  Json stored = parse_json(R"({"results": [{"n": 0}, {"n": 1}, {"n": 2}, {"n": 3, "_rev": 6}, {"n": 4}],
                              "rev": 7, "saved_at": 1700000000.5, "params": {"buy": "order", "sell": "steam"}})");
  stored["results"].push_back(parse_json(R"({"n": 5, "_rev": 7})"));
  api.app.state.put_scan_result("order>steam", std::make_shared<const Json>(stored));
  auto get = [&](const std::string& since) {
    return parse_json(test::raw_get(api.port(), "/api/scan_result?key=order%3Esteam&since=" + since).body);
  };
  Json five = get("5");
  EXPECT_EQ(five, parse_json(R"({"partial": true, "rev": 7, "count": 6, "saved_at": 1700000000.5,
                                "changed": [[3, {"n": 3, "_rev": 6}], [5, {"n": 5, "_rev": 7}]]})"));
  EXPECT_EQ(get("7")["changed"], Json::array());
  EXPECT_EQ(get("0")["changed"].size(), 2u);
  for (const char* whole : {"9", "abc", "-1", "", "99999999999999999999999"}) EXPECT_EQ(get(whole), stored) << whole;
  // A result no verification has touched has no revision: always whole.
  Json fresh = parse_json(R"({"results": [{"n": 0}], "params": {"buy": "order", "sell": "steam"}})");
  api.app.state.put_scan_result("order>steam", std::make_shared<const Json>(fresh));
  EXPECT_EQ(get("40"), fresh);
}

TEST_F(ScanRoutes, AFailedScanKeepsThePreviousResult) {
  Json old = parse_json(R"({"results": [{"n": 0}], "saved_at": 1.0, "params": {"buy": "market", "sell": "market"}})");
  api.app.state.put_scan_result("market>market", std::make_shared<const Json>(old));
  api.app.prices.set(nullptr);  // the scan cannot price anything
  ASSERT_TRUE(begin_scan(api.app));
  run_scan(api.app, Json::object());
  Json s = status();
  EXPECT_EQ(s["scan"]["running"], false);
  EXPECT_FALSE(s["scan"]["error"].is_null());
  EXPECT_EQ(*api.app.state.scan_result("market>market"), old);
}

TEST_F(ScanRoutes, ASavedScanComesBackAfterARestartUnderItsScenario) {
  ASSERT_TRUE(begin_scan(api.app));
  run_scan(api.app, Json{{"mix", false}, {"limit", 5}, {"buy", "best"}, {"sell", "market"}});
  Json before = *api.app.state.scan_result("best>market");

  test::CatalogueFake catalogue;
  test::PriceFakes prices;
  App restarted;
  init_data(restarted, false);
  ASSERT_TRUE(restarted.loading.ready()) << restarted.loading.snapshot().error.value_or("");
  auto after = restarted.state.scan_result("best>market");
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["saved_at"], before["saved_at"]);
  EXPECT_EQ((*after)["results"].size(), before["results"].size());
}

}  // namespace
}  // namespace orv::server
