// The bulk price lists over HTTP: what each refresh applies, what it refuses,
// and that a failure leaves the map, its time and its file as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/version/version.h"
#include "core/data/data_dir.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "fakes/price_fakes.h"
#include "support/env.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"
#include "support/fixed_values.h"

namespace orv {
namespace {

using test::kNow;
using test::AK;

using test::Answer;
using test::market_item;
using test::market_list;
using test::skinstrack_item;

const char* const AWP = "AWP | Asiimov (Battle-Scarred)";

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class BulkFeeds : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::FastClock clock{kNow};
  test::ScopedClock scoped{&clock};
  test::PriceFakes fakes;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>();
  std::unique_ptr<PriceBook> make_book() { return std::make_unique<PriceBook>(settings); }
  std::string month() const { return format_local_time(kNow, "%Y-%m"); }
};

TEST_F(BulkFeeds, TheMarketListKeepsOnlyUsablePrices) {
  const std::string body = market_list(
      {market_item(AK, "\"2.50\"", "null"), market_item(AWP, "3", "\"7\""), market_item("zero", "0"),
       market_item("text", "\"abc\""), market_item("negative", "-1"), market_item("not a number", "\"nan\""),
       R"({"market_hash_name": "no price", "volume": 3})", R"({"market_hash_name": 5, "price": 1})", "17"},
      1699990000);
  fakes.on_market(Answer{200, body});
  auto book = make_book();
  book->refresh_market();
  auto m = book->market();
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(m->at(AK).price, 2.50);
  EXPECT_EQ(m->at(AK).volume, 0);
  EXPECT_EQ(m->at(AWP).price, 3.0);
  EXPECT_EQ(m->at(AWP).volume, 7);
  EXPECT_EQ(book->market_time(), 1699990000);
  EXPECT_DOUBLE_EQ(*book->market_age(), kNow - 1699990000);
  // Stored byte for byte as downloaded.
  EXPECT_EQ(*read_file(data_path("market_prices.json")), body);
}

TEST_F(BulkFeeds, AMarketListWithoutATimeOrWithOneInTheFutureIsDatedNow) {
  auto book = make_book();
  for (const char* time : {"", ", \"time\": 99999999999"}) {
    SCOPED_TRACE(time);
    fakes.on_market(Answer{200, std::string(R"({"success": true, "items": [)") + test::market_item("AK", "9.0") + "]" +
                                    time + "}"});
    book->refresh_market();
    EXPECT_EQ(book->market()->size(), 1u);
    EXPECT_EQ(book->market_time(), static_cast<long long>(kNow));
    EXPECT_EQ(book->market_age(), 0.0);
  }
}

// A list that would wipe or gut the held prices is a failure with a message;
// the held map, its time and its file stay.
TEST_F(BulkFeeds, AnEmptyOrGuttedListNeverReplacesTheHeldOne) {
  auto book = make_book();
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(test::market_item("Item " + std::to_string(i), "2.0"));
  fakes.on_market(Answer{200, test::market_list(ten, static_cast<long long>(kNow))});
  book->refresh_market();
  ASSERT_EQ(book->market()->size(), 10u);
  const std::string file = *read_file(data_path("market_prices.json"));
  std::vector<std::string> four(ten.begin(), ten.begin() + 4);
  struct Case {
    std::string answer, message;
  } cases[] = {
      {R"({"success": true, "items": []})", "Market.CSGO: пришёл пустой список цен"},
      {R"({"success": true})", "Market.CSGO: пришёл пустой список цен"},
      {R"({"success": true, "items": {"a": 1}})", "Market.CSGO: пришёл пустой список цен"},
      {R"({"success": true, "items": [1, "x", {"price": 5}, {"market_hash_name": "A", "price": "free"}]})",
       "Market.CSGO: пришёл пустой список цен"},
      {test::market_list(four, static_cast<long long>(kNow)), "Market.CSGO: пришёл слишком короткий список цен, 4 вместо 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 50));
    fakes.on_market(Answer{200, c.answer});
    EXPECT_EQ(message_of([&] { book->refresh_market(); }), c.message);
    EXPECT_EQ(book->market()->size(), 10u);
    EXPECT_EQ(*read_file(data_path("market_prices.json")), file);
  }
  std::vector<std::string> five(ten.begin(), ten.begin() + 5);
  fakes.on_market(Answer{200, test::market_list(five, static_cast<long long>(kNow))});
  book->refresh_market();
  EXPECT_EQ(book->market()->size(), 5u);

  book->refresh_steam_bulk();
  auto bulk = book->steam_bulk();
  for (const char* answer : {"{}", R"({"a": "x", "b": {"last_7d": null}})"}) {
    fakes.on_bulk(Answer{200, answer});
    EXPECT_EQ(message_of([&] { book->refresh_steam_bulk(); }), "Оценка цен Steam: пришёл пустой список цен");
    EXPECT_EQ(book->steam_bulk(), bulk);
  }
}

// Against a catalogue of whole size, a list under a tenth of its market
// names is a fragment even with nothing held; a small catalogue sets no floor.
TEST_F(BulkFeeds, AListFarSmallerThanTheCatalogueIsRefusedEvenWithNothingHeld) {
  auto rows = [](int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back(test::market_item("Item " + std::to_string(i), "2.0"));
    return test::market_list(items, 99999999999);
  };
  struct Case {
    size_t catalogue;
    int rows;
    std::string message;  // empty: applied
  } cases[] = {
      {12000, 1, "Market.CSGO: пришёл слишком короткий список цен, 1 вместо 12000"},
      {12000, 1199, "Market.CSGO: пришёл слишком короткий список цен, 1199 вместо 12000"},
      {12000, 1200, ""},
      {999, 1, ""},  // a hand-made catalogue
      {0, 1, ""},    // no catalogue given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.catalogue) + " names, " + std::to_string(c.rows) + " rows");
    std::filesystem::remove(data_path("market_prices.json"));
    auto book = make_book();
    book->set_catalogue_names(c.catalogue);
    fakes.on_market(Answer{200, rows(c.rows)});
    if (c.message.empty()) {
      book->refresh_market();
      EXPECT_EQ(book->market()->size(), static_cast<size_t>(c.rows));
      EXPECT_TRUE(read_file(data_path("market_prices.json")));
    } else {
      EXPECT_EQ(message_of([&] { book->refresh_market(); }), c.message);
      EXPECT_TRUE(book->market()->empty());
      EXPECT_EQ(book->market_time(), 0);
      EXPECT_FALSE(read_file(data_path("market_prices.json")));  // nothing for the next start to load
    }
  }
}

// Many callers asking for one list at once share one download.
TEST_F(BulkFeeds, ConcurrentRefreshesOfOneListShareOneDownload) {
  auto book = make_book();
  fakes.on_market(Answer{200, test::market_list({test::market_item("AK", "9.0")}, static_cast<long long>(kNow)), {}, 0.3});
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) callers.emplace_back([&] { book->refresh_market(); });
  for (auto& t : callers) t.join();
  EXPECT_LE(fakes.market_hits(), 2);
  EXPECT_EQ(book->market()->size(), 1u);
}

TEST_F(BulkFeeds, AFailedRefreshLeavesTheListItsTimeAndItsFile) {
  auto book = make_book();
  book->refresh_market();
  book->refresh_steam_bulk();
  const std::string market_file = *read_file(data_path("market_prices.json"));
  const std::string bulk_file = *read_file(data_path("steam_bulk.json"));
  auto market = book->market();
  auto bulk = book->steam_bulk();
  const long long market_time = book->market_time();
  const double bulk_time = book->steam_bulk_time();
  clock.advance(100);

  struct Case {
    const char* what;
    Answer answer;
    std::string message;  // contained in the failure's message
  } cases[] = {
      {"not JSON", Answer{200, "<html>down</html>"}, "parse error"},
      {"success false", Answer{200, R"({"success": false, "items": []})"}, "Market.CSGO вернул ошибку"},
      {"success 0", Answer{200, R"({"success": 0})"}, "Market.CSGO вернул ошибку"},
      {"a list instead of an object", Answer{200, "[]"}, "Market.CSGO вернул ошибку"},
      {"HTTP error", Answer{502, "bad gateway"}, "HTTP Error 502"},
  };
  for (const auto& c : cases) {
    fakes.on_market(c.answer);
    EXPECT_NE(message_of([&] { book->refresh_market(); }).find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(book->market(), market) << c.what;
    EXPECT_EQ(book->market_time(), market_time) << c.what;
    EXPECT_EQ(*read_file(data_path("market_prices.json")), market_file) << c.what;
  }
  for (const auto& c : {Answer{200, "{\"a\": "}, Answer{200, "[1, 2]"}, Answer{500, ""}}) {
    fakes.on_bulk(c);
    EXPECT_NE(message_of([&] { book->refresh_steam_bulk(); }), "(no error)");
    EXPECT_EQ(book->steam_bulk(), bulk);
    EXPECT_EQ(book->steam_bulk_time(), bulk_time);
    EXPECT_EQ(*read_file(data_path("steam_bulk.json")), bulk_file);
  }
  // Nothing listens: the transport error reaches the caller, nothing changes.
  test::set_env("ORVN_URL_MARKET", test::closed_url());
  EXPECT_NE(message_of([&] { book->refresh_market(); }), "(no error)");
  EXPECT_EQ(book->market(), market);
  EXPECT_EQ(*read_file(data_path("market_prices.json")), market_file);
}

TEST_F(BulkFeeds, TheBulkFeedTakesTheFirstPriceOfSevenDaysOneDayThirtyDays) {
  fakes.on_bulk(Answer{200, R"({
    "a": {"last_7d": null, "last_24h": 1.50, "last_30d": 2.00},
    "b": {"last_7d": 2.00, "last_24h": 0, "last_30d": 1.00},
    "c": {"last_30d": 3.00},
    "d": {"last_7d": null, "last_24h": null, "last_30d": null},
    "e": "not an object",
    "f": {"last_7d": "4.25"},
    "g": {"last_7d": -2.0, "last_24h": 1.0},
    "h": {"last_7d": "abc"}
  })"});
  auto book = make_book();
  book->refresh_steam_bulk();
  auto b = book->steam_bulk();
  ASSERT_EQ(b->size(), 4u);
  EXPECT_EQ(b->at("a").price, 1.50);
  EXPECT_TRUE(b->at("a").recent);
  EXPECT_EQ(b->at("b").price, 2.00);
  EXPECT_FALSE(b->at("b").recent);
  EXPECT_EQ(b->at("c").price, 3.00);
  EXPECT_FALSE(b->at("c").recent);
  EXPECT_EQ(b->at("f").price, 4.25);
  EXPECT_EQ(book->steam_bulk_time(), kNow);
  EXPECT_EQ(*book->steam_bulk_age(), 0);
}

TEST_F(BulkFeeds, SkinstrackFailuresCarryTheirMessages) {
  settings->update([&](SettingsValues& v) { v.skinstrack_key = " key-1 "; });
  auto book = make_book();
  struct Case {
    Answer answer;
    std::string message;
  } cases[] = {
      {Answer{401, "{}"}, "Skinstrack не принял ключ. Проверь его в «Настройках»."},
      {Answer{403, "{}"}, "Skinstrack не принял ключ. Проверь его в «Настройках»."},
      {Answer{429, "{}"}, "Skinstrack: лимит запросов исчерпан"},
      {Answer{500, "{}"}, "Skinstrack ответил ошибкой 500"},
      {Answer{200, "not json"}, "parse error"},
      {Answer{200,
              R"({"items": [{"market_hash_name": "x", "prices": [{"provider": "buff163", "price": 2}]}]})"},
       "Skinstrack вернул пустой прайс"},
  };
  for (const auto& c : cases) {
    fakes.on_skinstrack(c.answer);
    EXPECT_NE(message_of([&] { book->refresh_skinstrack(true); }).find(c.message), std::string::npos)
        << c.message;
    EXPECT_TRUE(book->steam_list()->empty());
    EXPECT_EQ(book->steam_list_time(), 0);
    EXPECT_FALSE(std::filesystem::exists(data_path("steam_skinstrack.json")));
  }
  // Error statuses were refused before any answer was read; the two answers
  // that came count against the month.
  EXPECT_EQ(book->skinstrack_used(), 2);
  EXPECT_EQ(parse_json(*read_file(data_path("settings.json")))["skinstrack_usage"], Json({{month(), 2}}));

  test::set_env("ORVN_URL_SKINSTRACK", test::closed_url());
  EXPECT_EQ(message_of([&] { book->refresh_skinstrack(true); }).rfind("Нет связи со Skinstrack: ", 0), 0u);

  auto seen = fakes.http.requests().back();
  EXPECT_EQ(seen.header("x-api-key"), "key-1");
  EXPECT_EQ(seen.header("Accept"), "application/json");
}

// Skinstrack, like CS2Cap and CSFloat, gets the service agent; the plain
// downloads of the price lists keep the program's own with its version.
TEST_F(BulkFeeds, EachServiceGetsItsOwnUserAgent) {
  settings->update([&](SettingsValues& v) { v.skinstrack_key = "key-1"; });
  fakes.on_skinstrack(Answer{200, "[" + skinstrack_item(AK, 2.5, 3) + "]"});
  auto book = make_book();
  book->refresh_market();
  book->refresh_steam_bulk();
  book->refresh_skinstrack(true);
  struct Case {
    const char* path;
    std::string agent;
  } cases[] = {{test::kSkinstrackPath, "orvane/1.0"},
               {test::kMarketPath, std::string(USER_AGENT)},
               {test::kBulkPath, std::string(USER_AGENT)}};
  EXPECT_EQ(std::string(USER_AGENT).rfind("orvane-scanner/", 0), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int seen = 0;
    for (const auto& r : fakes.http.requests())
      if (r.path == c.path) {
        ++seen;
        EXPECT_EQ(r.header("User-Agent"), c.agent);
      }
    EXPECT_GT(seen, 0);
  }
}

TEST_F(BulkFeeds, SkinstrackAnswersOfEveryShapeAndGzip) {
  const std::string items =
      "[" + skinstrack_item(AK, 11.2, 40, "10.9") + ", " + skinstrack_item(AWP, 20.0, 3) + "]";
  const std::string shapes[] = {
      "{\"items\": " + items + "}",
      "{\"data\": {\"items\": " + items + "}}",
      "{\"data\": " + items + "}",
      items,
  };
  settings->update([&](SettingsValues& v) { v.skinstrack_key = "k"; });
  for (const auto& body : shapes) {
    for (bool gz : {false, true}) {
      auto book = make_book();
      book->reset_steam_list_time();  // the list of the previous round is not old enough
      fakes.on_skinstrack(Answer{200, gz ? test::gzipped(body) : body});
      ASSERT_TRUE(book->refresh_skinstrack(false)) << body;
      auto list = book->steam_list();
      ASSERT_EQ(list->size(), 2u) << body;
      EXPECT_EQ(list->at(AK).price, 11.2);
      EXPECT_EQ(list->at(AK).count, 40);
      EXPECT_EQ(book->steam_bids()->at(AK), 10.9);
      EXPECT_EQ(book->steam_bids()->count(AWP), 0u);
      EXPECT_EQ(book->steam_list_time(), kNow);
      // Stored after decompression.
      EXPECT_EQ(*read_file(data_path("steam_skinstrack.json")), body);
    }
  }
}

TEST_F(BulkFeeds, SkinstrackTakesTheLaterSteamPriceAndKeepsTheOldListOnAnEmptyAnswer) {
  settings->update([&](SettingsValues& v) { v.skinstrack_key = "k"; });
  auto book = make_book();
  fakes.on_skinstrack(Answer{200, R"({"items": [{"market_hash_name": "x", "prices": [
      {"provider": "steam", "price": 5.0, "count": 2, "meta": {"buy_order": 4.0}},
      {"provider": "steam", "price": "6.5", "count": 9, "meta": null}]}, {"market_hash_name": "y", "prices": null}]})"});
  ASSERT_TRUE(book->refresh_skinstrack(true));
  EXPECT_EQ(book->steam_list()->at("x").price, 6.5);
  EXPECT_EQ(book->steam_list()->at("x").count, 9);
  EXPECT_EQ(book->steam_bids()->at("x"), 4.0);  // the later object has no bid of its own
  const std::string file = *read_file(data_path("steam_skinstrack.json"));
  auto list = book->steam_list();

  clock.advance(SKINSTRACK_MIN_AGE);
  fakes.on_skinstrack(Answer{200, R"({"items": []})"});
  EXPECT_EQ(message_of([&] { book->refresh_skinstrack(true); }), "Skinstrack вернул пустой прайс");
  EXPECT_EQ(book->steam_list(), list);
  EXPECT_EQ(book->steam_list_time(), kNow);
  EXPECT_EQ(*read_file(data_path("steam_skinstrack.json")), file);
  EXPECT_EQ(book->skinstrack_used(), 2);  // the empty answer still counted
}

TEST_F(BulkFeeds, SkinstrackAsksOnlyWhenItsListIsOldEnough) {
  settings->update([&](SettingsValues& v) { v.skinstrack_key = "k"; });
  auto book = make_book();
  EXPECT_TRUE(book->refresh_skinstrack(false));  // no list: unforced downloads
  clock.advance(1800);
  EXPECT_FALSE(book->refresh_skinstrack(true));  // 30 minutes: even forced waits
  clock.advance(1800 + 3600);
  EXPECT_FALSE(book->refresh_skinstrack(false));  // 2 hours: unforced waits for 18
  EXPECT_TRUE(book->refresh_skinstrack(true));
  EXPECT_EQ(fakes.skinstrack_hits(), 2);
  // A new key makes the age unknown, so even an unforced refresh asks.
  book->reset_steam_list_time();
  EXPECT_TRUE(book->refresh_skinstrack(false));
  // Without a key nothing is asked.
  book->set_skinstrack_key(std::nullopt);
  book->reset_steam_list_time();
  EXPECT_FALSE(book->refresh_skinstrack(true));
  EXPECT_EQ(fakes.skinstrack_hits(), 3);
}

TEST_F(BulkFeeds, SkinstrackKeepsToItsMonthlyBudget) {
  settings->update([&](SettingsValues& v) { v.skinstrack_key = "k"; });
  settings->update([&](SettingsValues& v) { v.skinstrack_usage = Json({{month(), 50}}); });
  auto book = make_book();
  EXPECT_EQ(message_of([&] { book->refresh_skinstrack(true); }),
            "Бесплатные запросы Skinstrack на этот месяц закончились");
  EXPECT_EQ(fakes.skinstrack_hits(), 0);
  // Last month's count does not hold this month back, and is dropped.
  settings->update([&](SettingsValues& v) { v.skinstrack_usage = Json({{"1999-12", 50}, {month(), 49}}); });
  EXPECT_TRUE(book->refresh_skinstrack(true));
  EXPECT_EQ(settings->get("skinstrack_usage"), Json({{month(), 50}}));
  settings->update([&](SettingsValues& v) { v.skinstrack_usage = Json({{"1999-12", 50}}); });
  book->reset_steam_list_time();
  EXPECT_TRUE(book->refresh_skinstrack(true));
  EXPECT_EQ(settings->get("skinstrack_usage"), Json({{month(), 1}}));
}

}  // namespace
}  // namespace orv
