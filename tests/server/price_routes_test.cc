// POST /api/fees, POST /api/refresh_market and the price fields of the
// status answer.
#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "fakes/price_fakes.h"
#include "support/env.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"
#include "support/fixed_values.h"

namespace orv::server {
namespace {

using test::AK;

using test::Answer;
using test::raw_get;
using test::raw_post;


class PriceRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    book = std::make_shared<PriceBook>(Settings::load());
    fx = std::make_shared<FX>(book->settings);
    api.app.settings.set(book->settings);
    api.app.prices.set(book);
    api.app.fxr.set(fx);
    api.app.loading.set_ready();
  }
  Json status() { return parse_json(raw_get(api.port(), "/api/status").body); }

  test::Sandbox box;
  test::PriceFakes fakes;
  test::TestApi api;
  std::shared_ptr<PriceBook> book;
  std::shared_ptr<FX> fx;
};

TEST_F(PriceRoutes, FeesAreClampedHeldInMemoryAndShownInTheStatus) {
  auto r = raw_post(api.port(), "/api/fees", R"({"market": 0.8, "steam": -1, "cap_outliers": false})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(parse_json(r.body), parse_json(R"({"market": 0.5, "steam": 0.0})"));
  EXPECT_FALSE(book->cap_outliers());
  r = raw_post(api.port(), "/api/fees", R"({"steam": "0.1"})");
  EXPECT_EQ(parse_json(r.body), parse_json(R"({"market": 0.5, "steam": 0.1})"));
  EXPECT_FALSE(book->cap_outliers());  // absent: unchanged
  Json s = status();
  EXPECT_EQ(s["fees"], parse_json(R"({"market": 0.5, "steam": 0.1})"));
  EXPECT_EQ(s["cap_outliers"], false);
  EXPECT_FALSE(std::filesystem::exists(data_path("settings.json")));

  // A blank or a word is refused with a message, never read as 0 %.
  for (const char* body : {R"({"market": "abc"})", R"({"market": ""})", R"({"market": null})", R"({"steam": true})"}) {
    SCOPED_TRACE(body);
    r = raw_post(api.port(), "/api/fees", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(parse_json(r.body)["error"].get<std::string>().rfind("Поле «", 0), 0u) << r.body;
  }
  EXPECT_EQ(book->fees().market, 0.5);
  EXPECT_EQ(book->fees().steam, 0.1);
}

TEST_F(PriceRoutes, RefreshFetchesEveryListAndForcesTheRate) {
  box.write("data/fx.json",
            "{\"rate\": 90, \"date\": \"2024-05-16\", \"time\": " + format_number(orv::clock().now()) + "}");
  fx = std::make_shared<FX>(book->settings);
  api.app.fxr.set(fx);
  auto r = raw_post(api.port(), "/api/refresh_market", "");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(parse_json(r.body), parse_json(R"({"ok": true, "notes": []})"));
  EXPECT_EQ(fakes.market_hits(), 1);
  EXPECT_EQ(fakes.bulk_hits(), 1);
  EXPECT_EQ(fakes.cbr_hits(), 1);  // a fresh cache does not hold a forced refresh back
  EXPECT_EQ(fakes.skinstrack_hits(), 0);
  EXPECT_EQ(book->market()->size(), 5001u);  // the fakes' whole list: one skin and the stickers
  EXPECT_EQ(book->rub_per_usd(), 76.4849);
}

TEST_F(PriceRoutes, ASkinstrackListUnderAnHourOldIsSparedWithANote) {
  book->set_skinstrack_key("k");
  ASSERT_EQ(parse_json(raw_post(api.port(), "/api/refresh_market", "").body)["notes"], Json::array());
  EXPECT_EQ(fakes.skinstrack_hits(), 1);
  auto r = raw_post(api.port(), "/api/refresh_market", "");
  EXPECT_EQ(parse_json(r.body),
            parse_json(
                R"({"ok": true, "notes": ["Лоты Steam обновлялись меньше часа назад, запрос сэкономлен"]})"));
  EXPECT_EQ(fakes.skinstrack_hits(), 1);
}

TEST_F(PriceRoutes, APartialFailureFailsTheWholeRefreshButKeepsWhatSucceeded) {
  book->set_skinstrack_key("k");
  fakes.on_market(Answer{500, "down"});
  fakes.on_skinstrack(Answer{429, "{}"});
  auto r = raw_post(api.port(), "/api/refresh_market", "");
  // The services failed, not the program.
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(parse_json(r.body)["error"],
            "Цены Market.CSGO не обновились: сервис ответил ошибкой 500; "
            "Лоты Steam не обновились: Skinstrack: лимит запросов исчерпан");
  EXPECT_TRUE(book->market()->empty());
  EXPECT_EQ(book->steam_bulk()->at(AK).price, 11.5);
  EXPECT_EQ(fx->cbr(), 76.4849);
}

TEST_F(PriceRoutes, AnOutsideOutageIsTheServicesFailureInWords) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::string error;
  } cases[] = {
      {"market 503", [&] { fakes.on_market(Answer{503, "busy"}); },
       "Цены Market.CSGO не обновились: сервис ответил ошибкой 503"},
      {"bulk 404", [&] { fakes.on_bulk(Answer{404, "gone"}); },
       "Оценка цен Steam не обновилась: сервис ответил ошибкой 404"},
      {"rate 503", [&] { fakes.on_cbr(Answer{503, "busy"}); }, "Курс доллара не обновился: сервис ответил ошибкой 503"},
      {"market not JSON", [&] { fakes.on_market(Answer{200, "<html>"}); },
       "Цены Market.CSGO не обновились: ответ сервиса не читается"},
  };
  for (const auto& c : cases) {
    fakes.on_market(Answer{200, test::market_list({test::market_item(AK, "9.0", "3")}, 1700000000)});
    fakes.on_bulk(Answer{200, R"J({"AK-47 | Redline (Field-Tested)": {"last_7d": 11.5}})J"});
    fakes.on_cbr(Answer{200, test::cbr_doc("90", "1")});
    c.fault();
    auto r = raw_post(api.port(), "/api/refresh_market", "");
    EXPECT_EQ(r.status, 502) << c.what << ": " << r.body;
    std::string error = parse_json(r.body)["error"];
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    EXPECT_EQ(error.find("RuntimeError"), std::string::npos) << error;
    EXPECT_EQ(error.find("HTTP Error"), std::string::npos) << error;
  }
  // Nothing listens: the connection is named as lost.
  fakes.on_market(Answer{200, test::market_list({test::market_item(AK, "9.0", "3")}, 1700000000)});
  test::set_env("ORVN_URL_STEAM_BULK", test::closed_url());
  auto r = raw_post(api.port(), "/api/refresh_market", "");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(parse_json(r.body)["error"].get<std::string>().rfind("Оценка цен Steam не обновилась: нет связи (", 0), 0u)
      << r.body;
}

TEST_F(PriceRoutes, TheStatusShowsThePriceFieldsInTheirPlaces) {
  book->refresh_market();
  book->refresh_steam_bulk();
  book->settings->update([&](SettingsValues& v) { v.sell_mode = "bid"; });
  book->settings->update([&](SettingsValues& v) { v.fx_manual = 95; });
  Json s = status();
  EXPECT_EQ(s["market_items"], 5001);  // one skin and the stickers
  EXPECT_GT(s["market_age"].get<double>(), 0);  // the served list has an old time of its own
  EXPECT_EQ(s["steam_cached"], 0);
  EXPECT_EQ(s["steam_items"], 1);
  EXPECT_GE(s["steam_age"].get<double>(), 0);
  EXPECT_EQ(s["cap_outliers"], true);
  EXPECT_EQ(s["steam_live_items"], 0);
  EXPECT_EQ(s["steam_live_age"], nullptr);
  EXPECT_EQ(s["skinstrack_used"], 0);
  EXPECT_EQ(s["fx"],
            parse_json(R"({"currency": "RUB", "rate": 95, "cbr": null, "cbr_date": null, "manual": 95})"));
  EXPECT_EQ(s["sell_mode"], "bid");
  EXPECT_EQ(s["fees"], parse_json(R"({"market": 0.05, "steam": 0.13})"));
  EXPECT_EQ(s["cs2cap_quota"],
            parse_json(R"({"remaining": null, "limit": null, "reset": null, "tier": null, "has_key": false})"));
  EXPECT_EQ(s["steam_delay"], 3.2);
  EXPECT_EQ(s["verify"]["wait_note"], nullptr);
  book->settings->update([&](SettingsValues& v) { v.quota_remaining = 41; });
  book->settings->update([&](SettingsValues& v) { v.quota_tier = "free"; });
  book->set_cs2cap_key("k");
  book->settings->update([&](SettingsValues& v) { v.quota_remaining = 40; });
  EXPECT_EQ(status()["cs2cap_quota"],
            parse_json(R"({"remaining": 40, "limit": null, "reset": null, "tier": "free", "has_key": true})"));

  // In the order of the status table, among whatever else it holds.
  const std::vector<std::string> order = {
      "market_items", "market_age",       "steam_cached",   "steam_items",  "steam_age",
      "cap_outliers", "steam_live_items", "steam_live_age", "keys",         "skinstrack_used",
      "cs2cap_quota", "fx",               "sell_mode",      "fx_mode",      "onboarded",
      "notify",       "fees",             "steam",          "steam_delay",  "verify"};
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it)
    if (std::find(order.begin(), order.end(), it.key()) != order.end()) keys.push_back(it.key());
  EXPECT_EQ(keys, order);
}

}  // namespace
}  // namespace orv::server
