// The price lists and the rate at start-up and in the price loop: what is
// waited for, what runs in the background, and the warnings of failures.
#include "server/price_startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/data/data_dir.h"
#include "core/data/skin_db.h"
#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/tasks.h"
#include "fakes/catalogue_fake.h"
#include "fakes/price_fakes.h"
#include "server/startup.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"
#include "support/wait.h"
#include "support/fixed_values.h"

namespace orv::server {
namespace {

using test::AK;

using test::Answer;

const std::vector<std::string> kFirstStart = {"Запуск…",
                                              "Загружаю базу скинов…",
                                              "Загружаю цены Market.CSGO…",
                                              "Загружаю оценку цен Steam…",
                                              "Загружаю курс доллара…",
                                              "Готово"};
const std::vector<std::string> kQuickStart = {"Запуск…", "Загружаю базу скинов…", "Готово"};

class PriceStartUp : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::CatalogueFake catalogue;
  test::PriceFakes fakes;
  test::TestApi api;
  double now = orv::clock().now();

  void TearDown() override {
    // Background refreshes hold the App; let them end before it goes.
    EXPECT_TRUE(api.app.tasks.wait_idle(10) && orv::background().wait_idle(10));
  }
  void start() {
    init_data(api.app, false);
    ASSERT_TRUE(api.app.loading.ready()) << api.app.loading.snapshot().error.value_or("");
  }
  void background_done() {
    ASSERT_TRUE(api.app.tasks.wait_idle(10) && orv::background().wait_idle(10));
  }
  // Lists on disk as an earlier run left them, `age` seconds old.
  void cached_market(double age) {
    box.write("data/market_prices.json",
              test::market_list({test::market_item(AK, "9.0", "3")}, static_cast<long long>(now - age)));
  }
  void cached_bulk(double age) {
    auto p = box.write("data/steam_bulk.json", R"J({"AK-47 | Redline (Field-Tested)": {"last_7d": 9.5}})J");
    test::set_mtime(p.string(), now - age);
  }
  void cached_rate(double rate, double age) {
    box.write("data/fx.json", "{\"rate\": " + format_number(rate) +
                                  ", \"date\": \"2024-05-16\", \"time\": " + format_number(now - age) + "}");
  }
  std::vector<std::string> warnings() const { return api.app.loading.snapshot().warnings; }
};

TEST_F(PriceStartUp, AFirstStartWaitsForBothListsAndTheRate) {
  start();
  EXPECT_EQ(api.app.loading.stage_history(), kFirstStart);
  EXPECT_TRUE(warnings().empty());
  auto book = api.app.prices.get();
  ASSERT_TRUE(book);
  EXPECT_EQ(book->market()->at(AK).price, 10.5);
  EXPECT_EQ(book->steam_bulk()->at(AK).price, 11.5);
  EXPECT_EQ(book->rub_per_usd(), 76.4849);
  ASSERT_TRUE(api.app.fxr);
  EXPECT_EQ(api.app.fxr.get()->cbr(), 76.4849);
  // The price book's settings are the published ones.
  EXPECT_EQ(api.app.settings.get(), book->settings);
  EXPECT_EQ(api.app.tasks.running() + orv::background().running(), 0);
  EXPECT_EQ(fakes.skinstrack_hits(), 0);  // no key
}

TEST_F(PriceStartUp, FreshCachesAndACachedRateShowOnlyTheCatalogue) {
  cached_market(60);
  cached_bulk(60);
  cached_rate(90, 60);
  start();
  EXPECT_EQ(api.app.loading.stage_history(), kQuickStart);
  background_done();
  EXPECT_EQ(fakes.market_hits() + fakes.bulk_hits() + fakes.cbr_hits(), 0);
  auto book = api.app.prices.get();
  EXPECT_EQ(book->market()->at(AK).price, 9.0);
  EXPECT_EQ(book->rub_per_usd(), 90);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(PriceStartUp, AnOldListIsRefreshedInTheBackgroundWithoutAStage) {
  cached_market(2 * 3600);  // older than an hour: refreshed behind the scenes
  cached_bulk(3600);        // younger than 12 hours: left alone
  cached_rate(90, 60);
  box.write("data/settings.json", R"({"skinstrack_key": "k"})");
  start();
  EXPECT_EQ(api.app.loading.stage_history(), kQuickStart);
  background_done();
  EXPECT_EQ(fakes.market_hits(), 1);
  EXPECT_EQ(fakes.bulk_hits(), 0);
  EXPECT_EQ(fakes.skinstrack_hits(), 1);  // a key and no list: the unforced refresh asks
  auto book = api.app.prices.get();
  EXPECT_EQ(book->market()->at(AK).price, 10.5);
  EXPECT_EQ(book->steam_list()->at(AK).price, 11.2);
  // The Skinstrack refresh came after the Market.CSGO one.
  auto seen = fakes.http.requests();
  auto at = [&](const char* path) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i].path == path) return i;
    return seen.size();
  };
  EXPECT_LT(at(test::kMarketPath), at(test::kSkinstrackPath));
}

TEST_F(PriceStartUp, FailuresBecomeWarningsAndTheSystemStillBecomesReady) {
  fakes.on_market(Answer{500, "down"});
  fakes.on_bulk(Answer{200, "not json"});
  fakes.on_cbr(Answer{503, "down"});
  start();
  EXPECT_EQ(api.app.loading.stage_history(), kFirstStart);
  auto w = warnings();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "Цены Market.CSGO не обновились: HTTP Error 500: Internal Server Error");
  EXPECT_EQ(w[1].rfind("Оценка цен Steam не обновилась: ", 0), 0u) << w[1];
  EXPECT_EQ(w[2],
            "Курс доллара не загрузился (HTTP Error 503: Service Unavailable), суммы показаны в долларах");
  auto book = api.app.prices.get();
  EXPECT_TRUE(book->market()->empty());
  EXPECT_FALSE(book->rub_per_usd());
}

// A first start that gets a fragment of the Market.CSGO list (one row, with a
// time far ahead) refuses it: nothing is held or stored, so the next start
// asks again instead of living on the fragment.
TEST_F(PriceStartUp, AFirstStartRefusesAListFarSmallerThanTheCatalogue) {
  fakes.on_market(Answer{200, test::market_list({test::market_item(AK, "9.0", "3")}, 99999999999)});
  start();
  const size_t names = api.app.db.get()->market_name_count();
  ASSERT_GE(names, 10000u);  // the real catalogue
  auto w = warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], "Цены Market.CSGO не обновились: Market.CSGO: пришёл слишком короткий список цен, 1 вместо " +
                      std::to_string(names));
  EXPECT_TRUE(api.app.prices.get()->market()->empty());
  EXPECT_FALSE(std::filesystem::exists(box.data() / "market_prices.json"));

  init_data(api.app, false);
  EXPECT_EQ(fakes.market_hits(), 2);
  EXPECT_TRUE(api.app.prices.get()->market()->empty());
}

TEST_F(PriceStartUp, ARateFailureIsSilentWhileADailyRateIsCached) {
  cached_market(60);
  cached_bulk(60);
  cached_rate(90, 7 * 3600);  // old enough to be fetched again
  fakes.on_cbr(Answer{503, "down"});
  start();
  EXPECT_EQ(api.app.loading.stage_history(), kQuickStart);
  background_done();
  EXPECT_EQ(fakes.cbr_hits(), 1);
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(api.app.prices.get()->rub_per_usd(), 90);
}

TEST_F(PriceStartUp, AManualRateIsTheBooksRateAndNoRateIsNone) {
  box.write("data/settings.json", R"({"fx_manual": 95.5})");
  start();
  EXPECT_EQ(api.app.prices.get()->rub_per_usd(), 95.5);
}

// The warnings say what is wrong now: a later success clears a list's
// warning, a later failure sets it, one per list.
TEST_F(PriceStartUp, WarningsStayCurrentAfterTheStart) {
  fakes.on_market(Answer{500, "down"});
  fakes.on_cbr(Answer{503, "down"});
  start();
  ASSERT_EQ(warnings().size(), 2u);
  fakes.on_market(Answer{502, "bad gateway"});
  prices_pass(api.app);
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings()[0], "Цены Market.CSGO не обновились: HTTP Error 502: Bad Gateway");
  fakes.on_market(Answer{200, test::whole_market_list({test::market_item(AK, "9.0", "3")}, static_cast<long long>(now))});
  prices_pass(api.app);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("Курс доллара не загрузился", 0), 0u);
  fakes.on_cbr(Answer{200, test::cbr_doc("90", "1")});
  auto r = test::raw_post(api.port(), "/api/refresh_market", "{}");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(warnings().empty());
}

TEST_F(PriceStartUp, ThePriceLoopRefreshesOnlyWhatIsOldAndReportsFailures) {
  box.write("data/settings.json", R"({"skinstrack_key": "k"})");
  start();
  background_done();
  const int market = fakes.market_hits(), bulk = fakes.bulk_hits(), skinstrack = fakes.skinstrack_hits();
  // The served Market.CSGO list carries an old time of its own; the bulk feed
  // and the Skinstrack list were just fetched.
  prices_pass(api.app);
  EXPECT_EQ(fakes.market_hits(), market + 1);
  EXPECT_EQ(fakes.bulk_hits(), bulk);
  EXPECT_EQ(fakes.skinstrack_hits(), skinstrack);

  fakes.on_market(Answer{500, "down"});
  EXPECT_NO_THROW(prices_pass(api.app));
  EXPECT_EQ(fakes.market_hits(), market + 2);
  EXPECT_EQ(api.app.prices.get()->market()->at(AK).price, 10.5);
  EXPECT_EQ(warnings(), std::vector<std::string>{"Цены Market.CSGO не обновились: HTTP Error 500: Internal Server Error"});
}

}  // namespace
}  // namespace orv::server
