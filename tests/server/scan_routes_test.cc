#include "server/scan_routes.h"

#include <gtest/gtest.h>

#include "core/data/rarity.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_scans.h"
#include "core/util/gzip.h"
#include "fakes/catalogue_fake.h"
#include "fakes/price_fakes.h"
#include "server/startup.h"
#include "support/stored_scans.h"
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

// A scan runs only on parameters it knows: a refused one starts nothing,
// bumps nothing and writes no file (junk words once became files of their own).
TEST_F(ScanRoutes, ParametersItRefusesStartNothing) {
  for (const char* body : {R"({"buy": "abc"})", R"({"sell": "null"})", R"({"buy": "nan", "sell": "market"})",
                           R"({"limit": 100000, "all_variants": true})", R"({"budget": -50})", R"({"float_pos": 1.5})"}) {
    SCOPED_TRACE(body);
    auto r = test::raw_post(api.port(), "/api/scan", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(parse_json(r.body)["error"].get<std::string>().rfind("Поле «", 0), 0u) << r.body;
  }
  EXPECT_EQ(api.app.state.verify().seq, 0);
  EXPECT_TRUE(idle());
  for (const auto& e : std::filesystem::directory_iterator(market.box.data()))
    EXPECT_NE(e.path().filename().string().rfind("last_scan_", 0), 0u) << e.path();
}

TEST_F(ScanRoutes, AScanRunsInTheBackgroundAndItsResultIsKeptAndSaved) {
  auto first = test::raw_post(api.port(), "/api/scan", R"({"mix": false, "limit": 20})");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(parse_json(first.body), parse_json(R"({"ok": true})"));
  auto second = test::raw_post(api.port(), "/api/scan", "{}");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(parse_json(second.body)["error"], "Скан уже идёт");
  EXPECT_EQ(api.app.state.verify().seq, 1);  // the refused start bumped nothing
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
  // The terms it was priced under, after the scan's own fields.
  EXPECT_EQ(result["priced_with"]["fees"], parse_json(R"({"market": 0.05, "steam": 0.13})"));
  EXPECT_EQ(result["priced_with"]["sell_mode"], "history");
  EXPECT_EQ(result.items().begin().key(), "results");
  // The status says which result is held, so a page reads it without waiting.
  EXPECT_EQ(s["scan"]["held"]["market>market"],
            (Json{{"saved_at", result["saved_at"]}, {"rev", nullptr}, {"count", 20}, {"verify_incomplete", false}}));
  EXPECT_EQ(s["priced_with"]["fees"], result["priced_with"]["fees"]);

  // The table form: every row without its segments, inputs and outcomes,
  // with what the table shows of them.
  Json table = parse_json(test::raw_get(api.port(), "/api/scan_result?key=market%3Emarket&view=table").body);
  ASSERT_EQ(table["results"].size(), 20u);
  EXPECT_EQ(table["saved_at"], result["saved_at"]);
  for (size_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const Json& full = result["results"][i];
    const Json& row = table["results"][i];
    for (const char* heavy : {"segments", "inputs", "outputs"}) EXPECT_FALSE(row.contains(heavy));
    for (auto it = full.begin(); it != full.end(); ++it)
      if (it.key() != "segments" && it.key() != "inputs" && it.key() != "outputs") {
        EXPECT_EQ(row[it.key()], it.value());
      }
    double dearest = 0;
    std::vector<std::string> colls;
    for (const Json& in : full["inputs"]) {
      dearest = std::max(dearest, in["price"].get<double>());
      if (std::find(colls.begin(), colls.end(), in["collection"]) == colls.end())
        colls.push_back(in["collection"]);
    }
    EXPECT_EQ(row["input_price_max"], dearest);
    EXPECT_EQ(row["collections"], colls);
    EXPECT_EQ(row["spec_wears"].size(), full["spec"].size());
    EXPECT_EQ(row["spec_wears"][0], full["inputs"][0]["wear"]);
    EXPECT_EQ(RARITY_RU.at(row["rarity_out_idx"].get<size_t>()), full["rarity_out"].get<std::string>());
    EXPECT_EQ(row["contract_key"], contract_key(full));
  }
  EXPECT_LT(dump_compact(table).size() * 4, dump_compact(result).size());
  // One whole row, for the contract a trader opens.
  auto row = [&](const std::string& i) {
    return parse_json(test::raw_get(api.port(), "/api/scan_result?key=market%3Emarket&row=" + i).body);
  };
  Json third = row("3");
  EXPECT_EQ(third["saved_at"], result["saved_at"]);
  EXPECT_EQ(third["index"], 3);
  Json want = result["results"][3];
  want["contract_key"] = contract_key(want);
  EXPECT_EQ(third["row"], want);
  EXPECT_EQ(row("20")["row"], nullptr);
  EXPECT_EQ(row("x")["index"], nullptr);
  EXPECT_EQ(row("x")["row"], nullptr);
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
  api.app.state.put_scan_result("order>steam", StoredScan::pack(stored));
  auto get = [&](const std::string& since) {
    return parse_json(test::raw_get(api.port(), "/api/scan_result?key=order%3Esteam&since=" + since).body);
  };
  Json five = get("5");
  EXPECT_EQ(five, parse_json(R"({"partial": true, "rev": 7, "count": 6, "saved_at": 1700000000.5,
                                "changed": [[3, {"n": 3, "_rev": 6}], [5, {"n": 5, "_rev": 7}]]})"));
  EXPECT_EQ(get("7")["changed"], Json::array());
  EXPECT_EQ(get("0")["changed"].size(), 2u);
  for (const char* whole : {"9", "abc", "-1", "", "99999999999999999999999"}) EXPECT_EQ(get(whole), stored) << whole;
  // The table form of a partial reply carries its changed rows in table form.
  Json light =
      parse_json(test::raw_get(api.port(), "/api/scan_result?key=order%3Esteam&since=5&view=table").body);
  ASSERT_EQ(light["changed"].size(), 2u);
  EXPECT_EQ(light["changed"][1][0], 5);
  EXPECT_EQ(light["changed"][1][1]["n"], 5);
  EXPECT_EQ(light["changed"][1][1]["collections"], Json::array());
  EXPECT_EQ(light["count"], 6);
  // A result no verification has touched has no revision: always whole.
  Json fresh = parse_json(R"({"results": [{"n": 0}], "params": {"buy": "order", "sell": "steam"}})");
  api.app.state.put_scan_result("order>steam", StoredScan::pack(fresh));
  EXPECT_EQ(get("40"), fresh);
}

TEST_F(ScanRoutes, AFailedScanKeepsThePreviousResult) {
  Json old = parse_json(R"({"results": [{"n": 0}], "saved_at": 1.0, "params": {"buy": "market", "sell": "market"}})");
  api.app.state.put_scan_result("market>market", StoredScan::pack(old));
  api.app.prices.set(nullptr);  // the scan cannot price anything
  ASSERT_TRUE(begin_scan(api.app));
  run_scan(api.app, ScanParams());
  Json s = status();
  EXPECT_EQ(s["scan"]["running"], false);
  EXPECT_FALSE(s["scan"]["error"].is_null());
  EXPECT_EQ(test::whole(api.app.state.scan_result("market>market")), old);
}

TEST_F(ScanRoutes, ASavedScanComesBackAfterARestartUnderItsScenario) {
  ASSERT_TRUE(begin_scan(api.app));
  run_scan(api.app, ScanParams::from_json(Json{{"mix", false}, {"limit", 5}, {"buy", "best"}, {"sell", "market"}}));
  Json before = test::whole(api.app.state.scan_result("best>market"));

  test::CatalogueFake catalogue;
  test::PriceFakes prices;
  App restarted;
  init_data(restarted, false);
  ASSERT_TRUE(restarted.loading.ready()) << restarted.loading.snapshot().error.value_or("");
  auto after = restarted.state.scan_result("best>market");
  ASSERT_TRUE(after);
  EXPECT_EQ(test::whole(after)["saved_at"], before["saved_at"]);
  EXPECT_EQ(test::whole(after)["results"].size(), before["results"].size());
}

}  // namespace
}  // namespace orv::server
