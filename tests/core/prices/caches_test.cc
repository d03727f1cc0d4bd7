// What the price book loads at construction and the cache files it writes.
#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/prices/price_book.h"
#include "core/util/fs.h"
#include "fakes/price_fakes.h"
#include "support/fake_clock.h"
#include "support/python.h"
#include "support/sandbox.h"
#include "support/captured_stderr.h"
#include "support/fixed_values.h"

namespace orv {
namespace {

using test::kNow;
using test::AK;

const char* const KNIFE = "★ StatTrak™ Karambit | Doppler (Factory New)";

class Caches : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::FastClock clock{kNow};
  test::ScopedClock scoped{&clock};
  std::unique_ptr<PriceBook> make_book() { return std::make_unique<PriceBook>(std::make_shared<Settings>()); }
  void write(const std::string& name, const std::string& text) { box.write("data/" + name, text); }
};

std::string ts(double t) { return format_number(t); }

TEST_F(Caches, ANewBookMakesNoRequestAndStartsEmptyWithoutFiles) {
  test::PriceFakes fakes;
  auto book = make_book();
  EXPECT_TRUE(book->market()->empty());
  EXPECT_FALSE(book->market_age());
  EXPECT_FALSE(book->steam_bulk_age());
  EXPECT_FALSE(book->steam_list_age());
  EXPECT_EQ(book->fees().market, 0.05);
  EXPECT_EQ(book->fees().steam, 0.13);
  EXPECT_TRUE(book->cap_outliers());
  EXPECT_FALSE(book->rub_per_usd());
  EXPECT_TRUE(fakes.http.requests().empty());
}

TEST_F(Caches, TheListsOnDiskAreAppliedWithTheirTimes) {
  write("market_prices.json", test::market_list({test::market_item(AK, "4.0", "9")}, 1699000000));
  write("steam_bulk.json", R"J({"AK-47 | Redline (Field-Tested)": {"last_24h": 4.5}})J");
  write("steam_skinstrack.json", "[" + test::skinstrack_item(AK, 4.2, 11, "3.9") + "]");
  test::set_mtime((box.data() / "steam_bulk.json").string(), kNow - 7200);
  test::set_mtime((box.data() / "steam_skinstrack.json").string(), kNow - 60);
  auto book = make_book();
  EXPECT_EQ(book->market()->at(AK).price, 4.0);
  EXPECT_EQ(book->market_time(), 1699000000);
  EXPECT_EQ(book->steam_bulk()->at(AK).price, 4.5);
  EXPECT_NEAR(*book->steam_bulk_age(), 7200, 1e-3);
  EXPECT_EQ(book->steam_list()->at(AK).count, 11);
  EXPECT_EQ(book->steam_bids()->at(AK), 3.9);
  EXPECT_NEAR(*book->steam_list_age(), 60, 1e-3);
}

TEST_F(Caches, DamagedFilesGiveEmptyMapsAndNoTime) {
  write("market_prices.json", "{\"success\": true, \"items\": [");
  write("steam_bulk.json", "[1, 2, 3]");
  write("steam_skinstrack.json", R"({"items": []})");
  write("steam_prices.json", "\x01\x02");
  write("cache_steam_sales_v2.json", "[]");
  write("cache_steam_depth.json", "");
  test::CapturedStderr err;
  auto book = make_book();
  // Each file that cannot be read leaves its line in the error log.
  const std::string log = err.text();
  for (const char* name : {"market_prices.json", "steam_prices.json", "cache_steam_depth.json"})
    EXPECT_NE(log.find(std::string("reading the cached ") + name), std::string::npos) << name << "\n" << log;
  EXPECT_TRUE(book->market()->empty());
  EXPECT_EQ(book->market_time(), 0);
  EXPECT_TRUE(book->steam_bulk()->empty());
  EXPECT_EQ(book->steam_bulk_time(), 0);
  EXPECT_TRUE(book->steam_list()->empty());
  EXPECT_EQ(book->steam_list_time(), 0);
  EXPECT_TRUE(book->steam()->empty());
  EXPECT_EQ(book->steam_cache_size().sales, 0u);
  EXPECT_EQ(book->steam_cache_size().depth, 0u);
}

TEST_F(Caches, TheSteamCachesKeepOnlyEntriesYoungerThanTheirAge) {
  write("cache_steam_sales_v2.json", R"({
    "old": {"none": true, "ts": )" + ts(kNow - SALES_MAX_AGE) +
                                         R"(},
    "young": {"d7": {"n": 1, "median": 2.0, "min": 2.0, "max": 2.0}, "d30": {"n": 6, "median": 2.5, "min": 1.0, "max": 3.0},
              "d90": {"n": 9, "median": 2.5, "min": 1.0, "max": 3.0}, "last_sale": 1699999000, "ts": )" +
                                         ts(kNow - SALES_MAX_AGE + 1) + R"(},
    "no time": {"none": true},
    "not a record": 5
  })");
  write("cache_steam_depth.json", R"({
    "fresh": {"graph": [[1.5, 2], [2.0, 7]], "ts": )" +
                                      ts(kNow - DEPTH_MAX_AGE + 1) + R"(, "v": 2, "bid": null, "bid_qty": 0},
    "stale": {"graph": [], "ts": )" + ts(kNow - DEPTH_MAX_AGE) +
                                      R"(, "v": 2, "bid": 1.0, "bid_qty": 3}
  })");
  // The live map is loaded whole, however old.
  write("steam_prices.json",
        R"({"a": {"price": 1.5, "volume": 3, "ts": 1000}, "b": {"price": null, "volume": 0, "ts": 1}})");
  auto book = make_book();
  auto sales = book->sales();
  ASSERT_EQ(sales->size(), 1u);
  const SalesEntry& s = sales->at("young");
  EXPECT_EQ(s.d30.n, 6);
  EXPECT_EQ(s.d30.median, 2.5);
  EXPECT_EQ(s.d7.median, 2.0);
  EXPECT_EQ(s.last_sale, 1699999000);
  auto depth = book->depth();
  ASSERT_EQ(depth->size(), 1u);
  const DepthEntry& d = depth->at("fresh");
  EXPECT_EQ(d.graph, (std::vector<LadderPoint>{{1.5, 2}, {2.0, 7}}));
  EXPECT_TRUE(d.has_bid);
  EXPECT_FALSE(d.bid);
  EXPECT_EQ(d.v, 2);
  EXPECT_EQ(book->steam()->size(), 2u);
  EXPECT_FALSE(book->steam()->at("b").price);
}

TEST_F(Caches, TheSalesAndDepthCachesAreWrittenAtMostEvery15Seconds) {
  auto book = make_book();
  SalesEntry none;
  none.none = true;
  none.ts = kNow;
  book->put_sales(AK, none);
  book->save_steam_cache();  // right after loading: too soon
  EXPECT_FALSE(std::filesystem::exists(data_path("cache_steam_sales_v2.json")));
  clock.advance(CACHE_SAVE_SPACING);
  book->save_steam_cache();
  EXPECT_EQ(book->steam_cache_size().sales, 1u);
  const std::string first = *read_file(data_path("cache_steam_sales_v2.json"));
  EXPECT_EQ(*read_file(data_path("cache_steam_depth.json")), "{}");

  clock.advance(10);
  book->put_sales(KNIFE, none);
  book->save_steam_cache();
  EXPECT_EQ(*read_file(data_path("cache_steam_sales_v2.json")), first);
  book->save_steam_cache(true);
  EXPECT_NE(*read_file(data_path("cache_steam_sales_v2.json")), first);
}

TEST_F(Caches, WhatTheBookWritesReadsBackTheSameAndIsCompactUtf8Json) {
  auto book = make_book();
  SalesEntry s;
  s.ts = kNow - 5.25;
  s.d7 = {0, std::nullopt, std::nullopt, std::nullopt};
  s.d30 = {6, 2.5, 1.0, 3.0};
  s.d90 = {9, 2.25, 1.0, 3.5};
  s.last_sale = 1699999000;
  book->put_sales(KNIFE, s);
  DepthEntry d;
  d.graph = {{1.5, 2}, {2.0, 7}};
  d.ts = kNow - 1.5;
  d.v = 2;
  d.has_bid = true;
  d.bid = 1.25;
  d.bid_qty = 4;
  book->put_depth(KNIFE, d);
  LiveSteamEntry live;
  live.price = 3.5;
  live.volume = 12;
  live.ts = kNow;
  live.updated = Json("2024-05-01T10:00:00Z");
  book->put_steam(KNIFE, live);
  LiveSteamEntry empty;
  empty.ts = kNow;
  book->put_steam(AK, empty);
  book->save_steam_cache(true);
  book->save_steam();

  for (const char* name : {"cache_steam_sales_v2.json", "cache_steam_depth.json", "steam_prices.json"}) {
    std::string text = *read_file(data_path(name));
    EXPECT_NE(text.find("★ StatTrak™"), std::string::npos) << name;
    // Compact, UTF-8 as is, numbers as Python writes them.
    EXPECT_EQ(test::python_json_dumps(text, "ensure_ascii=False, separators=(',', ':')"), text) << name;
  }
  EXPECT_EQ(parse_json(*read_file(data_path("steam_prices.json"))),
            parse_json(R"J({"AK-47 | Redline (Field-Tested)": {"price": null, "volume": 0, "ts": 1700000000},
                           "★ StatTrak™ Karambit | Doppler (Factory New)": {"price": 3.5, "volume": 12, "ts": 1700000000,
                                                                            "updated": "2024-05-01T10:00:00Z"}})J"));

  auto again = make_book();
  const SalesEntry& s2 = again->sales()->at(KNIFE);
  EXPECT_EQ(s2.ts, s.ts);
  EXPECT_EQ(s2.d30.median, 2.5);
  EXPECT_EQ(s2.d90.median, 2.25);
  EXPECT_FALSE(s2.d7.median);
  EXPECT_EQ(s2.last_sale, s.last_sale);
  const DepthEntry& d2 = again->depth()->at(KNIFE);
  EXPECT_EQ(d2.graph, d.graph);
  EXPECT_EQ(d2.bid, 1.25);
  EXPECT_EQ(d2.bid_qty, 4);
  EXPECT_EQ(d2.v, 2);
  EXPECT_EQ(again->steam()->at(KNIFE).updated, Json("2024-05-01T10:00:00Z"));
  EXPECT_TRUE(again->quote([&](const Selector& q) { return q.steam_live_known_empty(AK); }));
}

TEST_F(Caches, SellWithoutAModeFollowsTheSetting) {
  auto settings = std::make_shared<Settings>();
  PriceBook book(settings);
  book.update_tables([](PriceTables& t) {
    t.steam_list = std::make_shared<ListingMap>(ListingMap{{AK, {2.0, 5}}});
    t.steam_list_time = kNow;
  });
  struct Case {
    std::optional<std::string> setting;  // none: not stored
    SellMode mode;
    double gross;
  } cases[] = {
      {std::nullopt, SellMode::history, 1.70},
      {"", SellMode::history, 1.70},
      {"bid", SellMode::bid, 1.70},
      {"ask", SellMode::ask, 2.00},
      {"something else", SellMode::other, 2.00},
  };
  for (const auto& c : cases) {
    settings->update([&](SettingsValues& v) {
      if (c.setting)
        v.sell_mode = *c.setting;
      else
        v.sell_mode.erase();
    });
    const std::string shown = c.setting.value_or("(none)");
    EXPECT_EQ(book.sell_mode(), c.mode) << shown;
    EXPECT_DOUBLE_EQ(book.quote([&](const Selector& q) { return q.sell(AK, Source::steam); })->gross, c.gross)
        << shown;
  }
  // An explicit mode wins over the setting.
  EXPECT_DOUBLE_EQ(
      book.quote([&](const Selector& q) { return q.sell(AK, Source::steam, SellMode::ask); })->gross, 2.00);
}

}  // namespace
}  // namespace orv
