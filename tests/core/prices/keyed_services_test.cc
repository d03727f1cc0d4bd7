// The keyed market services over real HTTP: CS2Cap with its quota and
// pauses, the Market.CSGO web API and its offers, CSFloat and the float
// premium. Exact answers come from scripted fakes; whole flows run against
// the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "core/data/data_dir.h"
#include "core/net/http_client.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "fakes/fake_http.h"
#include "fakes/price_fakes.h"
#include "sim/documents.h"
#include "sim/live_documents.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"
#include "support/sim_services.h"
#include "support/fixed_values.h"

namespace orv {
namespace {

using test::kLiveNow;
using test::AK;
using test::error_of;

using test::Answer;
using test::SeenRequest;


// One service address pointed elsewhere for the life of the object.
class ScopedUrl {
 public:
  ScopedUrl(const std::string& name, const std::string& url) : var_("ORVN_URL_" + name) {
    if (const char* v = std::getenv(var_.c_str())) old_ = v;
    ::setenv(var_.c_str(), url.c_str(), 1);
  }
  ~ScopedUrl() { old_ ? ::setenv(var_.c_str(), old_->c_str(), 1) : ::unsetenv(var_.c_str()); }

 private:
  std::string var_;
  std::optional<std::string> old_;
};

class Keyed : public ::testing::Test {
 protected:
  test::Sandbox box;
  test::FastClock clock{kLiveNow};
  test::ScopedClock scoped{&clock};
  test::FakeHttp fake;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>();
  PriceBook book{settings};
  Json file() { return parse_json(*read_file(data_path("settings.json"))); }
};

// --- CS2Cap ---

class Cs2Cap : public Keyed {
 protected:
  ScopedUrl url{"CS2CAP", fake.url()};
  int hits() { return fake.hits("/v1/prices"); }
  void answer(Answer a) { fake.on("/v1/prices", std::move(a)); }
  static std::string item(const std::string& provider, const std::string& ask, bool stale = false,
                          const std::string& extra = "") {
    return R"({"provider": ")" + provider + R"(", "lowest_ask": )" + ask + R"(, "stale": )" +
           (stale ? "true" : "false") + extra + "}";
  }
};

TEST_F(Cs2Cap, AFreshEntryIsServedWithoutAKeyAndAForcedFetchNeedsOne) {
  LiveSteamEntry e;
  e.price = 2.5;
  e.volume = 3;
  e.ts = kLiveNow - 600;
  book.put_steam(AK, e);
  EXPECT_EQ(book.fetch_steam(AK).price, 2.5);
  EXPECT_EQ(hits(), 0);
  EXPECT_EQ(error_of([&] { book.fetch_steam(AK, true); }),
            "CS2CapError: Не задан ключ CS2Cap. Добавь его в «Настройках».");
  book.set_cs2cap_key("  the-key ");
  answer(Answer{200, R"({"items": [)" + item("steam", "310", false, R"(, "quantity": 7)") + "]}"});
  EXPECT_EQ(book.fetch_steam(AK, true).price, 3.10);
  ASSERT_EQ(hits(), 1);
  const SeenRequest r = fake.requests().back();
  EXPECT_EQ(r.query,
            "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&providers=steam&currency=USD&exclude_"
            "stale=true");
  EXPECT_EQ(r.header("Authorization"), "Bearer the-key");
  EXPECT_EQ(r.header("User-Agent"), "orvane/1.0");
  EXPECT_EQ(r.header("Accept"), "application/json");
}

TEST_F(Cs2Cap, TheCheapestFreshSteamListingBecomesTheLiveEntry) {
  book.set_cs2cap_key("k");
  struct Case {
    const char* what;
    std::string items;
    std::optional<double> price;
    long long volume;
  } cases[] = {
      {"250, 0 and 199 cents: 199",
       item("buff163", "100") + "," + item("steam", "250", false, R"(, "quantity": 4)") + "," +
           item("steam", "0") + "," +
           item("steam", "199", false, R"(, "quantity": "12", "last_updated": "2024-05-01T10:00:00Z")"),
       1.99, 12},
      {"a stale listing only: known empty", item("steam", "150", true), std::nullopt, 0},
      {"no ask at all", item("steam", "null") + "," + item("steam", "\"\""), std::nullopt, 0},
      {"numeric text", item("steam", "\"420\""), 4.20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer(Answer{200, R"({"items": [)" + c.items + "]}"});
    LiveSteamEntry e = book.fetch_steam(AK, true);
    EXPECT_EQ(e.price, c.price);
    EXPECT_EQ(e.volume, c.volume);
    EXPECT_EQ(e.ts, std::floor(clock.now()));
    // Stored and written whole.
    Json stored = parse_json(*read_file(data_path("steam_prices.json")))[AK];
    EXPECT_EQ(stored, e.to_json());
    EXPECT_EQ(book.quote([&](const Selector& q) { return q.steam_live_known_empty(AK); }), !c.price);
    if (!c.price) {
      EXPECT_FALSE(book.quote([&](const Selector& q) { return q.steam_buy(AK); }));
    }
  }
  EXPECT_EQ(book.steam()->at(AK).updated, std::nullopt);
  answer(Answer{200, R"({"items": [)" + cases[0].items + "]}"});
  EXPECT_EQ(book.fetch_steam(AK, true).updated, Json("2024-05-01T10:00:00Z"));
  // Other shapes of the whole answer are no listing, never a price.
  for (const char* body : {"[]", R"({"items": {}})", R"({"items": [7, null]})"}) {
    SCOPED_TRACE(body);
    answer(Answer{200, body});
    EXPECT_FALSE(book.fetch_steam(AK, true).price);
  }
}

TEST_F(Cs2Cap, FailuresAndTheQuotaOfEveryAnswer) {
  book.set_cs2cap_key("k");
  settings->update([&](SettingsValues& v) { v.quota_limit = 100; });
  struct Case {
    Answer answer;
    std::string error;
    double slept;
  } cases[] = {
      {Answer{401, "{}"}, "CS2CapError: CS2Cap не принял ключ. Проверь его в «Настройках».", 0},
      {Answer{403, "{}"}, "CS2CapError: CS2Cap не принял ключ. Проверь его в «Настройках».", 0},
      {Answer{500, "{}"}, "CS2CapError: CS2Cap ответил ошибкой 500", 0},
      {Answer{429, "{}", {{"Retry-After", "121"}}},
       "CS2CapError: Бесплатные запросы CS2Cap на этот месяц закончились.", 0},
      {Answer{429, "{}", {{"Retry-After", "soon"}}},
       "CS2CapError: CS2Cap попросил подождать непонятное время (soon)", 0},
      {Answer{200, "not json"}, "JSONDecodeError", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.error);
    c.answer.headers.emplace_back("X-RateLimit-Remaining", "42");
    c.answer.headers.emplace_back("X-RateLimit-Limit", "-1");
    c.answer.headers.emplace_back("X-RateLimit-Reset", "1.5");
    c.answer.headers.emplace_back("X-RateLimit-Tier", "free");
    answer(c.answer);
    settings->update([](SettingsValues& v) { v.quota_remaining.erase(); });
    clock.advance(10);
    double before = clock.slept();
    std::string err = error_of([&] { book.fetch_steam(AK, true); });
    EXPECT_EQ(err.substr(0, c.error.size()), c.error);
    EXPECT_EQ(clock.slept() - before, c.slept);
    // Only digits are taken; the error answer's quota reached the file.
    QuotaInfo q = book.quota();
    EXPECT_EQ(q.remaining, 42);
    EXPECT_EQ(q.limit, 100);
    EXPECT_EQ(q.reset, std::nullopt);
    EXPECT_EQ(q.tier, "free");
    EXPECT_TRUE(q.has_key);
    EXPECT_EQ(file()["quota_remaining"], 42);
  }
  // No connection.
  ScopedUrl closed("CS2CAP", test::closed_url());
  std::string err = error_of([&] { book.fetch_steam(AK, true); });
  EXPECT_EQ(err.rfind("CS2CapError: Нет связи с CS2Cap: ", 0), 0u) << err;
  // A new key forgets what the old one had left; the limit and tier stay.
  book.set_cs2cap_key("other");
  EXPECT_FALSE(file().contains("quota_remaining"));
  EXPECT_EQ(file()["quota_limit"], 100);
  EXPECT_EQ(file()["quota_tier"], "free");
  EXPECT_EQ(
      book.quota().to_json(),
      parse_json(R"({"remaining": null, "limit": 100, "reset": null, "tier": "free", "has_key": true})"));
}

TEST_F(Cs2Cap, ARateLimitIsWaitedAsAskedAndRepeatedAFewTimesAtMost) {
  book.set_cs2cap_key("k");
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    double slept;
    std::string error;
  } cases[] = {
      {"Retry-After 30", {Answer{429, "{}", {{"Retry-After", "30"}}}, Answer{200, "{}"}}, 30, ""},
      {"without Retry-After: 60 s", {Answer{429, "{}"}, Answer{200, "{}"}}, 60, ""},
      {"an empty Retry-After: 60 s", {Answer{429, "{}", {{"Retry-After", ""}}}, Answer{200, "{}"}}, 60, ""},
      {"Retry-After 0 again and again: repeats spaced 3.2 s, then the limit",
       std::vector<Answer>(4, Answer{429, "{}", {{"Retry-After", "0"}}}), 3 * 3.2,
       "CS2CapError: CS2Cap временно ограничил запросы, попробуй через пару минут."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t n = 0;
    fake.on("/v1/prices", [&](const SeenRequest&) { return c.answers[std::min(n++, c.answers.size() - 1)]; });
    clock.advance(10);
    double before = clock.slept();
    std::string err = error_of([&] { book.fetch_steam(AK, true); });
    EXPECT_EQ(err, c.error.empty() ? "(no error)" : c.error);
    EXPECT_NEAR(clock.slept() - before, c.slept, 1e-6);  // seconds near 1.76e9
    EXPECT_EQ(n, c.answers.size());
  }
}

// Starts of `each` calls from each of `threads` threads, in order.
std::vector<double> starts_of(int threads, int each, std::mutex& mu, std::vector<double>& times,
                              const std::function<void(int)>& call) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) call(t * each + i + 1);
    });
  for (auto& th : pool) th.join();
  std::lock_guard<std::mutex> g(mu);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

TEST_F(Cs2Cap, RequestsStartAtLeastThreePointTwoSecondsApartAlsoFromFourThreads) {
  book.set_cs2cap_key("k");
  for (int threads : {1, 4}) {
    std::mutex mu;
    std::vector<double> times;
    fake.on("/v1/prices", [&](const SeenRequest&) {
      std::lock_guard<std::mutex> g(mu);
      times.push_back(clock.now());
      return Answer{200, "{}"};
    });
    auto starts = starts_of(threads, 5, mu, times, [&](int) { book.fetch_steam(AK, true); });
    ASSERT_EQ(starts.size(), 5u * threads);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 3.2 - 1e-6) << threads << " threads";
  }
}

TEST(Cs2CapAgainstTheSimulator, TheMonthsQuotaRunsOutWithItsMessage) {
  test::Sandbox box;
  test::FastClock clock{kLiveNow};
  test::ScopedClock scoped{&clock};
  sim::Options o = test::SimServices::demo_options();
  o.cs2cap_limit = 2;
  test::SimServices sim(o);
  auto settings = std::make_shared<Settings>();
  PriceBook book(settings);
  book.set_cs2cap_key("demo");
  const sim::Item& it = *sim->world().by_name()[3];
  const std::string& h = it.name.hash_name;
  EXPECT_DOUBLE_EQ(*book.fetch_steam(h).price, it.ask);
  EXPECT_EQ(book.steam()->at(h).volume, it.count);
  EXPECT_EQ(book.quota().remaining, 1);
  EXPECT_EQ(book.quota().limit, 2);
  EXPECT_EQ(book.quota().tier, "free");
  // Within the hour the entry is reused; forced, the last request of the month.
  book.fetch_steam(h);
  EXPECT_EQ(sim.count("cs2cap"), 1);
  sim.fault("cs2cap", "status:429,retry_after:30,times:1");
  double before = clock.slept();
  book.fetch_steam(h, true);
  EXPECT_GE(clock.slept() - before, 30);
  EXPECT_EQ(book.quota().remaining, 0);
  EXPECT_EQ(error_of([&] { book.fetch_steam(h, true); }),
            "CS2CapError: Бесплатные запросы CS2Cap на этот месяц закончились.");
  EXPECT_EQ(book.fetch_steam(h).price, it.ask);  // the cached entry stays
  // A refused key and the simulator's masked log.
  book.set_cs2cap_key("wrong");
  EXPECT_EQ(error_of([&] { book.fetch_steam(h, true); }),
            "CS2CapError: CS2Cap не принял ключ. Проверь его в «Настройках».");
}

// --- Market.CSGO web API ---

class MarketApi : public Keyed {
 protected:
  ScopedUrl url{"MARKET_API", fake.url()};
  const std::string key = "secret-value-17";
  void SetUp() override { book.set_market_key(key); }
};

TEST_F(MarketApi, CallsAndTheirFailures) {
  const std::string refused = "MarketError: Market.CSGO не принял ключ. Проверь его в «Настройках».";
  struct Case {
    Answer answer;
    std::string error;  // empty: the answer comes back
  } cases[] = {
      {Answer{200, R"({"money": 12.5, "currency": "RUB"})"}, ""},
      {Answer{200, R"({"success": 0, "error": "kept"})"}, ""},  // only exactly false fails
      {Answer{200, R"({"success": false, "error": "Bad KEY"})"}, refused},
      {Answer{200, R"({"success": false, "error": "invalid Key given"})"}, refused},
      {Answer{200, R"({"success": false})"}, "MarketError: Market.CSGO: ошибка"},
      {Answer{200, R"({"success": false, "error": "internal"})"}, "MarketError: Market.CSGO: internal"},
      {Answer{200, R"({"success": false, "error": "no item for secret-value-17"})"},
       "MarketError: Market.CSGO: no item for ***"},
      {Answer{401, "{}"}, refused},
      {Answer{403, "{}"}, refused},
      {Answer{429, "{}"}, "MarketError: Market.CSGO временно ограничил запросы, попробуй через минуту."},
      {Answer{502, "{}"}, "MarketError: Market.CSGO ответил ошибкой 502"},
      {Answer{200, "<html>"}, "JSONDecodeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.body + " " + std::to_string(c.answer.status));
    fake.on("/api/v2/get-money", c.answer);
    prices::PlainJson got;
    std::string err = error_of([&] { got = book.market_api("get-money"); });
    if (c.error.empty()) {
      EXPECT_EQ(err, "(no error)");
      EXPECT_EQ(got, prices::parse_plain(c.answer.body));
    } else {
      EXPECT_EQ(err.substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(err.find(key), std::string::npos);
  }
  EXPECT_EQ(fake.requests().back().query, "key=secret-value-17");
  fake.on("/api/v2/x", Answer{200, "{}"});
  book.market_api("x", {{"list_hash_name[]", "A | B"}, {"list_hash_name[]", "C"}, {"extended", "1"}});
  EXPECT_EQ(fake.requests().back().query,
            "key=secret-value-17&list_hash_name%5B%5D=A+%7C+B&list_hash_name%5B%5D=C&extended=1");

  ScopedUrl closed("MARKET_API", test::closed_url());
  std::string err = error_of([&] { book.market_api("get-money"); });
  EXPECT_EQ(err.rfind("MarketError: Нет связи с Market.CSGO: ", 0), 0u) << err;
  EXPECT_EQ(err.find(key), std::string::npos);
  book.set_market_key(" ");
  EXPECT_EQ(error_of([&] { book.market_api("get-money"); }), "MarketError: Не задан ключ Market.CSGO");
}

TEST_F(MarketApi, OffersAreReadInTheirCurrencyAndSortedByPrice) {
  const char* kOffers =
      R"({"A": [{"price": 250, "extra": {"float": "0.15"}}, {"price": "100", "extra": {"float": ""}},
                {"price": 100, "id": 2}, {"price": "abc"}, {"extra": {"float": "0.1"}}, {"price": 0}],
          "B": []})";
  struct Case {
    const char* what;
    std::string currency;  // the field as sent; "-": absent
    std::optional<double> rate;
    std::string error;
    double factor;
  } cases[] = {
      {"no currency: roubles", "-", 100, "", 0.0001},
      {"roubles", "\"RUB\"", 100, "", 0.0001},
      {"dollars in lower case", "\"usd\"", std::nullopt, "", 0.01},
      {"roubles without a rate", "\"RUB\"", std::nullopt,
       "MarketError: Market.CSGO отдал цены в рублях, а курс доллара не загружен", 0},
      {"another currency", "\"EUR\"", 100,
       "MarketError: Market.CSGO отдал цены в валюте EUR, она не поддерживается", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox fresh;
    PriceBook b(settings);
    b.set_rub_per_usd(c.rate);
    std::string body = "{\"success\": true, " +
                       (c.currency == "-" ? std::string() : "\"currency\": " + c.currency + ", ") +
                       "\"data\": " + kOffers + "}";
    fake.on("/api/v2/search-list-items-by-hash-name-all", Answer{200, body});
    ByName<std::vector<MarketOffer>> got;
    std::string err = error_of([&] { got = b.fetch_market_offers({"A", "B", "C", "A"}); });
    EXPECT_EQ(err, c.error.empty() ? "(no error)" : c.error);
    if (!c.error.empty()) {
      EXPECT_TRUE(b.market_offers()->empty());
      continue;
    }
    ASSERT_EQ(got.size(), 3u);
    const auto& a = got.at("A");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_DOUBLE_EQ(a[0].price, 100 * c.factor);
    EXPECT_EQ(a[0].flt, std::nullopt);  // empty text: no float
    EXPECT_DOUBLE_EQ(a[1].price, 100 * c.factor);
    EXPECT_EQ(a[1].flt, std::nullopt);  // missing: no float
    EXPECT_DOUBLE_EQ(a[2].price, 250 * c.factor);
    EXPECT_EQ(a[2].flt, 0.15);
    EXPECT_TRUE(got.at("B").empty());
    EXPECT_TRUE(got.at("C").empty());  // not in the answer: no offers, cached too
    EXPECT_EQ(b.market_offers()->size(), 3u);
  }
  // data sent as [] (nothing found) reads as no offers.
  fake.on("/api/v2/search-list-items-by-hash-name-all",
          Answer{200, R"({"success": true, "currency": "USD", "data": []})"});
  EXPECT_TRUE(book.fetch_market_offers({"Z"}).at("Z").empty());
}

TEST_F(MarketApi, ALaterChunkFailingKeepsTheChunksBefore) {
  int n = 0;
  fake.on("/api/v2/search-list-items-by-hash-name-all", [&](const SeenRequest&) {
    return ++n == 1 ? Answer{200, R"({"currency": "USD", "data": {}})"} : Answer{500, "{}"};
  });
  std::vector<std::string> names;
  for (int i = 0; i < 45; ++i) names.push_back("N" + std::to_string(i));
  EXPECT_EQ(error_of([&] { book.fetch_market_offers(names); }),
            "MarketError: Market.CSGO ответил ошибкой 500");
  EXPECT_EQ(book.market_offers()->size(), 40u);
  fake.on("/api/v2/search-list-items-by-hash-name-all", Answer{200, R"({"currency": "USD", "data": {}})"});
  book.fetch_market_offers(names);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(fake.hits("/api/v2/search-list-items-by-hash-name-all"), 3);  // only the last five asked again
  EXPECT_EQ(book.market_offers()->size(), 45u);
}

TEST(MarketApiAgainstTheSimulator, OffersComeFortyNamesARequestAndAreReusedForTenMinutes) {
  test::Sandbox box;
  test::FastClock clock{kLiveNow};
  test::ScopedClock scoped{&clock};
  test::SimServices sim;
  PriceBook book(std::make_shared<Settings>());
  const double rate = sim::usd_rub(sim->world(), kLiveNow);
  book.set_rub_per_usd(rate);
  EXPECT_EQ(error_of([&] { book.fetch_market_offers({"x"}); }), "MarketError: Не задан ключ Market.CSGO");
  book.set_market_key("wrong");
  EXPECT_EQ(error_of([&] { book.market_api("get-money"); }),
            "MarketError: Market.CSGO не принял ключ. Проверь его в «Настройках».");
  book.set_market_key("demo");
  EXPECT_EQ(book.market_api("get-money")["currency"], "RUB");

  std::vector<std::string> names;
  for (size_t i = 0; i < 85; ++i) names.push_back(sim->world().by_name()[i]->name.hash_name);
  names.push_back(names[7]);  // asked once
  sim->clear_log();
  auto got = book.fetch_market_offers(names);
  ASSERT_EQ(got.size(), 85u);
  std::vector<size_t> per_request;
  for (const auto& r : sim.requests("market_api", "search-list-items")) {
    per_request.push_back(split(r.query, "list_hash_name%5B%5D=").size() - 1);
    EXPECT_EQ(r.query.rfind("key=***&", 0), 0u);  // the log never shows a key
    EXPECT_NE(r.query.find("&extended=1"), std::string::npos);
  }
  EXPECT_EQ(per_request, (std::vector<size_t>{40, 40, 5}));
  const sim::Item& it = *sim->world().by_name()[0];
  auto want = sim::float_offers(sim->world(), it, false);
  const auto& offers = got.at(it.name.hash_name);
  ASSERT_EQ(offers.size(), want.size());
  for (size_t i = 0; i < offers.size(); ++i) {
    EXPECT_NEAR(offers[i].price, want[i].usd, 0.005 / rate + 1e-12);
    EXPECT_NEAR(*offers[i].flt, want[i].flt, 1e-12);
    if (i) {
      EXPECT_LE(offers[i - 1].price, offers[i].price);
    }
  }
  clock.advance(599);
  book.fetch_market_offers(names);
  EXPECT_EQ(sim.count("market_api", "search-list-items"), 3);
  clock.advance(2);
  book.fetch_market_offers({names[0]});
  EXPECT_EQ(sim.count("market_api", "search-list-items"), 4);
}

// --- CSFloat ---

class CsFloat : public Keyed {
 protected:
  ScopedUrl url{"CSFLOAT", fake.url()};
  void SetUp() override {
    book.set_csfloat_key("float-key");
    fake.on("/api/v1/listings", Answer{200, R"({"data": []})"});
  }
  int hits() { return fake.hits("/api/v1/listings"); }
};

TEST_F(CsFloat, TheQueryKeepsTheLimitInRangeAndSendsBoundsWithSixDecimals) {
  struct Case {
    long long n;
    std::optional<double> lo, hi;
    std::string query;
  } cases[] = {
      {0, std::nullopt, std::nullopt,
       "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&sort_by=lowest_price&limit=1&type=buy_now"},
      {80, std::nullopt, std::nullopt,
       "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&sort_by=lowest_price&limit=50&type=buy_now"},
      {10, 0.07, 0.15,
       "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&sort_by=lowest_price&limit=10&type=buy_now&min_"
       "float=0.070000&max_float=0.150000"},
      {10, std::nullopt, 0.5,
       "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&sort_by=lowest_price&limit=10&type=buy_now&max_"
       "float=0.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    book.csfloat_listings(AK, c.lo, c.hi, c.n);
    EXPECT_EQ(fake.requests().back().query, c.query);
    EXPECT_EQ(fake.requests().back().header("Authorization"), "float-key");
    EXPECT_EQ(fake.requests().back().header("User-Agent"), "orvane/1.0");
  }
}

TEST_F(CsFloat, AnswersAreCachedByRoundedBoundsForTwentyMinutesWithOrWithoutAKey) {
  book.csfloat_listings(AK, 0.07, 0.15, 5);
  book.csfloat_listings(AK, 0.07001, 0.15, 5);  // rounds to the same key
  EXPECT_EQ(hits(), 1);
  book.csfloat_listings(AK, 0.0701, 0.15, 5);
  book.csfloat_listings(AK, 0.07, 0.15, 6);
  EXPECT_EQ(hits(), 3);
  book.set_csfloat_key("");
  clock.advance(1200 - 10);  // the requests' spacing took a few seconds
  book.csfloat_listings(AK, 0.07, 0.15, 5);
  EXPECT_EQ(hits(), 3);
  clock.advance(11);
  EXPECT_EQ(error_of([&] { book.csfloat_listings(AK, 0.07, 0.15, 5); }),
            "CSFloatError: Не задан ключ CSFloat");
}

TEST_F(CsFloat, ListingsAndFailures) {
  struct Case {
    Answer answer;
    std::string error;
    std::vector<double> prices;
    std::vector<std::optional<double>> floats;
  } cases[] = {
      {Answer{200, R"({"data": [{"price": 300, "item": {"float_value": 0.2}}, {"price": 150}, {"price": 0},
                                {"item": {"float_value": 0.1}}, {"price": "150", "item": {"float_value": "0.3"}}]})"},
       "",
       {1.5, 1.5, 3.0},
       {std::nullopt, 0.3, 0.2}},
      {Answer{200, R"([{"price": 260000, "item": {"float_value": 0.0279}}])"}, "", {2600.0}, {0.0279}},
      {Answer{200, R"({"data": {}})"}, "", {}, {}},
      {Answer{401, "{}"}, "CSFloatError: CSFloat не принял ключ. Проверь его в «Настройках».", {}, {}},
      {Answer{403, "{}"}, "CSFloatError: CSFloat не принял ключ. Проверь его в «Настройках».", {}, {}},
      {Answer{429, "{}"},
       "CSFloatError: CSFloat временно ограничил запросы, попробуй через пару минут.",
       {},
       {}},
      {Answer{500, "{}"}, "CSFloatError: CSFloat ответил ошибкой 500", {}, {}},
  };
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.body + " " + std::to_string(c.answer.status));
    fake.on("/api/v1/listings", c.answer);
    FloatListings got;
    EXPECT_EQ(error_of([&] { got = book.csfloat_listings(AK, std::nullopt, std::nullopt, n++); }),
              c.error.empty() ? "(no error)" : c.error);
    EXPECT_EQ(got.prices, c.prices);
    EXPECT_EQ(got.floats, c.floats);
  }
  // The documented example answer reads as one listing.
  fake.on("/api/v1/listings", Answer{200, test::read_fixture("samples/csfloat_listings_docs_example.json")});
  FloatListings doc = book.csfloat_listings("M4A4 | Poseidon (Factory New)", std::nullopt, std::nullopt, 1);
  EXPECT_EQ(doc.prices, std::vector<double>{2600.0});
  EXPECT_EQ(doc.floats[0], 0.02796577662229538);
  ScopedUrl closed("CSFLOAT", test::closed_url());
  std::string err = error_of([&] { book.csfloat_listings(AK, 0.1, 0.2, 3); });
  EXPECT_EQ(err.rfind("CSFloatError: Нет связи с CSFloat: ", 0), 0u) << err;
}

TEST_F(CsFloat, ThePremiumOfAFloatRange) {
  auto listings = [](std::vector<int> cents) {
    std::string out = R"({"data": [)";
    for (size_t i = 0; i < cents.size(); ++i)
      out += std::string(i ? "," : "") + R"({"price": )" + std::to_string(cents[i]) + "}";
    return out + "]}";
  };
  struct Case {
    const char* what;
    std::vector<int> any, need;
    std::optional<double> any_avg, need_avg, factor, need_min;
  } cases[] = {
      {"a dearer range", {100, 200, 300}, {200, 400}, 1.5, 3.0, 2.0, 2.0},
      {"a cheaper range counts as no premium", {300, 400}, {100, 200}, 3.5, 1.5, 1.0, 1.0},
      {"no listing in range", {100, 200}, {}, 1.5, std::nullopt, std::nullopt, std::nullopt},
      {"nothing at all", {}, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  const double lo = 0.1;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.on("/api/v1/listings", [&](const SeenRequest& r) {
      return Answer{200, listings(contains(r.query, "min_float") ? c.need : c.any)};
    });
    const std::string h = AK + std::to_string(i++);  // a name of its own: nothing cached
    int before = hits();
    FloatPremium p = book.float_premium(h, lo, 0.3, 2);
    EXPECT_EQ(hits() - before, 2);
    EXPECT_EQ(p.lo, lo);
    EXPECT_EQ(p.hi, 0.3);
    EXPECT_EQ(p.any_count, static_cast<long long>(c.any.size()));
    EXPECT_EQ(p.need_count, static_cast<long long>(c.need.size()));
    EXPECT_EQ(p.any_avg, c.any_avg);
    EXPECT_EQ(p.need_avg, c.need_avg);
    EXPECT_EQ(p.factor, c.factor);
    EXPECT_EQ(p.need_min, c.need_min);
    EXPECT_EQ(p.to_json().contains("need_min"), c.need_min.has_value());
    // The unbounded answer is reused: another range costs one request.
    book.float_premium(h, lo, 0.35, 2);
    EXPECT_EQ(hits() - before, 3);
  }
}

TEST_F(CsFloat, RequestsStartAtLeastOneAndAHalfSecondsApartAlsoFromFourThreads) {
  for (int threads : {1, 4}) {
    std::mutex mu;
    std::vector<double> times;
    fake.on("/api/v1/listings", [&](const SeenRequest&) {
      std::lock_guard<std::mutex> g(mu);
      times.push_back(clock.now());
      return Answer{200, "[]"};
    });
    // A limit of its own per call, so no answer comes from the cache.
    auto starts = starts_of(threads, 5, mu, times, [&](int n) {
      book.csfloat_listings(AK, std::nullopt, std::nullopt, (threads == 1 ? 0 : 5) + n);
    });
    ASSERT_EQ(starts.size(), 5u * threads);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 1.5 - 1e-6) << threads << " threads";
  }
}

TEST(CsFloatAgainstTheSimulator, ListingsKeepToTheirBounds) {
  test::Sandbox box;
  test::FastClock clock{kLiveNow};
  test::ScopedClock scoped{&clock};
  test::SimServices sim;
  PriceBook book(std::make_shared<Settings>());
  book.set_csfloat_key("demo");
  const sim::Item* item = nullptr;
  for (const sim::Item* it : sim->world().by_name())
    if (it->name.wear == "Field-Tested" && it->count > 60) item = it;
  ASSERT_TRUE(item);
  FloatListings all = book.csfloat_listings(item->name.hash_name, std::nullopt, std::nullopt, 50);
  ASSERT_GT(all.prices.size(), 5u);
  FloatListings low = book.csfloat_listings(item->name.hash_name, 0.15, 0.2, 50);
  ASSERT_FALSE(low.prices.empty());
  for (const auto& f : low.floats) {
    ASSERT_TRUE(f);
    EXPECT_GE(*f, 0.15);
    EXPECT_LE(*f, 0.2);
  }
  // Low floats of a wear cost more.
  FloatPremium p = book.float_premium(item->name.hash_name, 0.15, 0.17, 3);
  ASSERT_TRUE(p.factor);
  EXPECT_GT(*p.factor, 1.0);
  book.set_csfloat_key("wrong");
  EXPECT_EQ(error_of([&] { book.csfloat_listings(item->name.hash_name, 0.3, 0.31, 1); }),
            "CSFloatError: CSFloat не принял ключ. Проверь его в «Настройках».");
}

}  // namespace
}  // namespace orv
