// Steam live data over real HTTP against the simulator, in clock time: the
// name-id map, order histograms, listing-page histories, the retries and
// pauses with their wait note, cancellation and pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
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
#include "support/fake_clock.h"
#include "support/sandbox.h"
#include "support/sim_services.h"
#include "support/wait.h"
#include "support/fixed_values.h"

namespace orv {
namespace {

using test::kLiveNow;
using test::error_of;

const std::string kLimit =
    "Steam ограничил запросы, лесенка цен не получены. Если включён VPN, выключи его и попробуй через "
    "несколько минут.";

// A fast clock that also records every new wait note seen while sleeping.
class NoteClock : public test::FastClock {
 public:
  using FastClock::FastClock;
  void sleep(double seconds) override {
    if (PriceBook* b = book.load()) {
      auto note = b->steam_wait_note();
      std::lock_guard<std::mutex> g(mu_);
      if (note && (notes_.empty() || notes_.back() != *note)) notes_.push_back(*note);
    }
    FastClock::sleep(seconds);
  }
  std::vector<std::string> notes() {
    std::lock_guard<std::mutex> g(mu_);
    return notes_;
  }
  void clear_notes() {
    std::lock_guard<std::mutex> g(mu_);
    notes_.clear();
  }
  std::atomic<PriceBook*> book{nullptr};

 private:
  std::mutex mu_;
  std::vector<std::string> notes_;
};

std::string note(int minutes) {
  return "Steam попросил подождать, продолжу через " + std::to_string(minutes) + " мин";
}

class SteamLive : public ::testing::Test {
 protected:
  void SetUp() override {
    book = std::make_unique<PriceBook>(std::make_shared<Settings>());
    clock.book = book.get();
    for (const sim::Item* it : sim->world().by_name()) {
      if (it->bid && !it->no_history && names.size() < 300) names.push_back(it->name.hash_name);
      if (it->name.variant == "stattrak" && !it->no_history && stattrak.empty())
        stattrak = it->name.hash_name;
    }
  }
  void TearDown() override { clock.book = nullptr; }

  const sim::Item& item(const std::string& h) { return *sim->world().find(h); }
  int histograms() { return sim.count("steam", "itemordershistogram"); }
  int pages() { return sim.count("steam", "/market/listings/"); }
  // The simulator's own reduction of an item's history, as an oracle.
  Json stats(const std::string& h, int days, double now) {
    return sim::sales_stats(sim->world().sales_history(item(h), now), days, now);
  }

  test::Sandbox box;
  NoteClock clock{kLiveNow};
  test::ScopedClock scoped{&clock};
  test::SimServices sim;
  std::unique_ptr<PriceBook> book;
  std::vector<std::string> names;  // names with a bid and a history
  std::string stattrak;
};

TEST_F(SteamLive, AHistogramFillsTheDepthAndTheLiveEntryAndIsReusedForHalfAnHour) {
  const std::string& h = names[0];
  auto e = book->fetch_depth(h);
  ASSERT_TRUE(e);
  auto ladder = sim->world().ladder(item(h));
  ASSERT_EQ(e->graph.size(), ladder.size());
  for (size_t i = 0; i < ladder.size(); ++i) {
    EXPECT_DOUBLE_EQ(e->graph[i].first, ladder[i].first);
    EXPECT_EQ(e->graph[i].second, ladder[i].second);
  }
  EXPECT_EQ(e->bid, item(h).bid);
  EXPECT_EQ(e->bid_qty, item(h).bid_qty);
  EXPECT_EQ(e->v, 2);
  auto live = book->steam()->at(h);
  EXPECT_EQ(live.price, ladder.front().first);
  EXPECT_EQ(live.volume, ladder.back().second);
  EXPECT_EQ(live.bid, item(h).bid);
  EXPECT_EQ(live.ts, std::floor(live.ts));
  EXPECT_EQ(book->quote([&](const Selector& q) { return q.bid_info(h); })->live, true);

  auto seen = sim.requests("steam", "itemordershistogram");
  ASSERT_EQ(seen.size(), 1u);
  auto id = book->nameids()->at(h);
  EXPECT_EQ(seen[0].query,
            "country=US&language=english&currency=1&two_factor=0&item_nameid=" + std::to_string(id));

  clock.advance(DEPTH_MAX_AGE - 1);
  book->fetch_depth(h);
  EXPECT_EQ(histograms(), 1);
  clock.advance(2);
  book->fetch_depth(h);
  EXPECT_EQ(histograms(), 2);
  EXPECT_EQ(sim.count("nameids"), 1);
}

TEST_F(SteamLive, WithARateTheHistogramIsAskedInRoublesAndConverted) {
  const std::string& h = names[1];
  double rate = sim::usd_rub(sim->world(), kLiveNow);
  book->set_rub_per_usd(rate);
  auto e = book->fetch_depth(h);
  ASSERT_TRUE(e);
  EXPECT_NE(sim.requests("steam", "itemordershistogram")[0].query.find("&currency=5&"), std::string::npos);
  auto ladder = sim->world().ladder(item(h));
  // Roubles keep their kopecks: back in dollars within half a kopeck.
  EXPECT_NEAR(e->graph[0].first, ladder[0].first, 0.005 / rate + 1e-12);
  EXPECT_NEAR(*e->bid, *item(h).bid, 0.005 / rate + 1e-12);
  EXPECT_EQ(book->steam()->at(h).bid, e->bid);
}

TEST_F(SteamLive, ACachedHistogramIsServedOnlyWhenYoungWithABidFieldAndVersionTwo) {
  struct Case {
    const char* what;
    double age;
    bool has_bid;
    std::optional<long long> v;
    bool fetched;
  } cases[] = {
      {"young, a null bid, version 2", DEPTH_MAX_AGE - 1, true, 2, false},
      {"without a bid field", 10, false, 2, true},
      {"without a version", 10, true, std::nullopt, true},
      {"too old", DEPTH_MAX_AGE + 1, true, 2, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& h = names[10 + i++];
    DepthEntry old;
    old.ts = clock.now() - c.age;
    old.has_bid = c.has_bid;
    old.v = c.v;
    old.graph = {{123.0, 1}};
    book->put_depth(h, old);
    int before = histograms();
    auto got = book->fetch_depth(h);
    EXPECT_EQ(histograms() - before, c.fetched ? 1 : 0);
    EXPECT_EQ(got->graph.front().first == 123.0, !c.fetched);
  }
}

TEST_F(SteamLive, ANameWithoutANameIdIsNoneWithoutARequest) {
  EXPECT_FALSE(book->fetch_depth("Not An Item (Field-Tested)"));
  EXPECT_EQ(histograms(), 0);
  EXPECT_EQ(sim.count("nameids"), 1);
  // The map was stored as downloaded.
  EXPECT_EQ(*read_file(data_path("steam_nameids.json")),
            http_get(sim->base_url("nameids") + "/data/CS2/item_names.json"));
}

TEST_F(SteamLive, TheNameIdMapIsTriedOncePerRunWithoutAFileAndOtherwiseFromTheFile) {
  const std::string& h = names[0];
  const long long id =
      parse_json(http_get(sim->base_url("nameids") + "/data/CS2/item_names.json"))[h].get<long long>();
  struct Case {
    const char* what;
    std::optional<double> file_age;  // none: no file
    const char* nameids_fault;
    int downloads;
    bool priced;
  } cases[] = {
      {"no file, no network: no ids for the run", std::nullopt, "status:500", 1, false},
      {"no file, an answer of the wrong shape", std::nullopt, "shape:list", 1, false},
      {"an old file and no network: the old file", NAMEIDS_MAX_AGE + 60, "drop", 1, true},
      {"a fresh file: no download", 60, "status:500", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox fresh;
    if (c.file_age) {
      fresh.write("data/steam_nameids.json", "{\"" + h + "\": " + std::to_string(id) + "}");
      test::set_mtime((fresh.data() / "steam_nameids.json").string(), clock.now() - *c.file_age);
    }
    sim->reset();
    sim.fault("nameids", c.nameids_fault);
    PriceBook b(std::make_shared<Settings>());
    int before = sim.count("nameids");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.fetch_depth(h).has_value(), c.priced);
    EXPECT_EQ(sim.count("nameids") - before, c.downloads);
  }
}

TEST_F(SteamLive, ADamagedNameIdFileIsSetAsideAndDownloadedAgainNextTime) {
  box.write("data/steam_nameids.json", "{\"broken");
  EXPECT_EQ(error_of([&] { book->fetch_depth(names[0]); }).substr(0, 16), "JSONDecodeError:");
  EXPECT_FALSE(std::filesystem::exists(box.data() / "steam_nameids.json"));
  EXPECT_TRUE(book->fetch_depth(names[0]));
  EXPECT_EQ(sim.count("nameids"), 1);
}

TEST_F(SteamLive, RateLimitsAndServerErrorsAreWaitedOutByTheAttemptsNumber) {
  struct Case {
    const char* fault;
    double slept;
    std::vector<std::string> notes;
    int requests;
    std::string error;  // empty: success
  } cases[] = {
      {"status:429,times:1", 60, {note(1)}, 2, ""},
      {"status:429,times:2", 180, {note(1), note(2)}, 3, ""},
      {"status:429,times:3", 360, {note(1), note(2), note(3)}, 4, ""},
      {"status:429,retry_after:5,times:4", 360, {note(1), note(2), note(3)}, 4, "SteamDepthError: " + kLimit},
      {"status:503,times:3", 11, {}, 3, "SteamDepthError: Steam ответил ошибкой 503"},
      {"status:503,times:2", 11, {}, 3, ""},
      {"status:404,times:1", 0, {}, 1, "SteamDepthError: Steam ответил ошибкой 404"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string& h = names[20 + i++];
    book->load_nameids();
    clock.advance(DEPTH_DELAY);  // no spacing wait in the figures
    sim.fault("steam", c.fault);
    clock.clear_notes();
    double before = clock.slept();
    int requests = histograms();
    std::string err = error_of([&] { book->fetch_depth(h); });
    EXPECT_EQ(err, c.error.empty() ? "(no error)" : c.error);
    EXPECT_DOUBLE_EQ(clock.slept() - before, c.slept);
    EXPECT_EQ(clock.notes(), c.notes);
    EXPECT_EQ(histograms() - requests, c.requests);
    EXPECT_FALSE(book->steam_wait_note());
    sim->reset();
  }
}

TEST_F(SteamLive, ThePauseFollowsTheAttemptNotTheCountOfRateLimits) {
  // 500 in the first attempt, 429 in the second: the pause is the second's.
  test::FakeHttp steam;
  int n = 0;
  steam.on("/market/itemordershistogram", [&](const test::SeenRequest&) {
    ++n;
    if (n == 1) return test::Answer{500, "{}"};
    if (n == 2) return test::Answer{429, "{}"};
    return test::Answer{200, R"({"success": 1, "sell_order_graph": [[1.5, 2]], "buy_order_graph": []})"};
  });
  ::setenv("ORVN_URL_STEAM", steam.url().c_str(), 1);
  book->load_nameids();
  double before = clock.slept();
  auto e = book->fetch_depth(names[0]);
  ::setenv("ORVN_URL_STEAM", sim->base_url("steam").c_str(), 1);
  ASSERT_TRUE(e);
  EXPECT_DOUBLE_EQ(clock.slept() - before, 3 + 120);
  EXPECT_EQ(clock.notes(), std::vector<std::string>{note(2)});
  EXPECT_FALSE(e->bid);
  EXPECT_EQ(e->bid_qty, 0);
}

TEST_F(SteamLive, AStopDuringAPauseEndsTheRequestWithinASecondAndClearsTheNote) {
  sim.fault("steam", "status:429");
  book->load_nameids();
  const double start = clock.now();
  const double stop_at = start + 100.5;  // inside the 120 s pause after the second 429
  std::string err;
  {
    CancelScope cancel([&] { return clock.now() >= stop_at; });
    err = error_of([&] { book->fetch_depth(names[0]); });
  }
  EXPECT_EQ(err, "Cancelled: Проверка остановлена");
  EXPECT_GE(clock.now(), stop_at);
  EXPECT_LE(clock.now(), stop_at + 1.0);
  EXPECT_FALSE(book->steam_wait_note());
  EXPECT_EQ(clock.notes(), (std::vector<std::string>{note(1), note(2)}));
  EXPECT_EQ(histograms(), 2);

  // The check is the thread's own: another thread is not stopped by it, and
  // a thread whose check fires makes no request at all.
  sim->reset();
  std::thread other([&] {
    CancelScope cancel([] { return true; });
    err = error_of([&] { book->fetch_depth(names[1]); });
  });
  other.join();
  EXPECT_EQ(err, "Cancelled: Проверка остановлена");
  EXPECT_EQ(histograms(), 2);
  EXPECT_TRUE(book->fetch_depth(names[1]));
}

TEST_F(SteamLive, NoConnectionFailsAtOnceWithItsReason) {
  book->load_nameids();
  sim.fault("steam", "drop");
  std::string err = error_of([&] { book->fetch_depth(names[0]); });
  EXPECT_EQ(err.rfind("SteamDepthError: Нет связи со Steam (", 0), 0u) << err;
  EXPECT_EQ(histograms(), 1);
}

TEST_F(SteamLive, HistogramAnswersOfOtherShapes) {
  struct Case {
    const char* shape;
    std::string error;
    bool ladder;
  } cases[] = {
      {"no_success", "SteamDepthError: Steam не отдал лесенку цен", false},
      {"list", "SteamDepthError: Steam не отдал лесенку цен", false},
      {"empty_ladder", "(no error)", false},
      {"text_numbers", "(no error)", true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string& h = names[30 + i++];
    LiveSteamEntry before;
    before.price = 77;
    before.ts = clock.now();
    book->put_steam(h, before);
    sim.fault("steam", std::string("shape:") + c.shape);
    std::optional<DepthEntry> e;
    EXPECT_EQ(error_of([&] { e = book->fetch_depth(h); }), c.error);
    // Only a ladder with a point replaces the live entry.
    EXPECT_EQ(book->steam()->at(h).price == 77, !c.ladder);
    if (c.error == "(no error)") {
      EXPECT_EQ(e->graph.empty(), !c.ladder);
      EXPECT_EQ(e->bid, item(h).bid);
    }
    sim->reset();
  }
}

TEST_F(SteamLive, AListingPageGivesTheHistoryStatisticsOfTheItem) {
  const std::string& h = stattrak;
  SalesEntry e = book->fetch_sales(h);
  const double now = clock.now();
  ASSERT_FALSE(e.none);
  EXPECT_EQ(e.ts, now);
  for (auto [got, days] :
       std::vector<std::pair<const SalesStats*, int>>{{&e.d7, 7}, {&e.d30, 30}, {&e.d90, 90}}) {
    SCOPED_TRACE(days);
    EXPECT_EQ(got->to_json(), stats(h, days, now));
  }
  double last = 0;
  for (const auto& p : sim->world().sales_history(item(h), now))
    if (p.purchases) last = std::max(last, p.time);
  EXPECT_EQ(e.last_sale, last);
  auto req = sim->last_request("steam");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/steam/market/listings/730/" + url_encode(h, "/"));
  EXPECT_NE(req->path.find("StatTrak%E2%84%A2%20"), std::string::npos);
  EXPECT_EQ(req->header("accept-language"), "en-US,en;q=0.9");

  clock.advance(SALES_MAX_AGE - 1);
  EXPECT_EQ(book->fetch_sales(h).ts, now);
  EXPECT_EQ(pages(), 1);
  clock.advance(2);
  EXPECT_GT(book->fetch_sales(h).ts, now);
  EXPECT_EQ(pages(), 2);
  // The cache file, written at most every 15 s, holds the new entry.
  Json cache = parse_json(*read_file(data_path("cache_steam_sales_v2.json")));
  EXPECT_EQ(cache[h]["ts"], book->sales()->at(h).ts);
}

TEST_F(SteamLive, ListingPagesOfOtherShapes) {
  const double rate = sim::usd_rub(sim->world(), kLiveNow);
  struct Case {
    const char* shape;
    bool rate;
    std::string error;
    bool none;          // the name gets the empty form
    bool other_stored;  // a second history on the page is stored under its own name
  } cases[] = {
      {"rub", true, "", false, false},
      {"rub", false, "SteamDepthError: Steam отдал цены в рублях, а курс доллара не загружен", false, false},
      {"eur", true, "SteamDepthError: Steam отдал историю в незнакомой валюте (включён VPN другой страны?)",
       false, false},
      {"no_history", false, "", true, false},
      {"far_key", false, "", true, false},
      {"other_names", false, "", false, true},
      {"raw_names", false, "", false, false},
      {"bad_points", false, "SteamDepthError: Steam отдал историю продаж в незнакомом виде", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + (c.rate ? " with a rate" : ""));
    test::Sandbox fresh;
    PriceBook b(std::make_shared<Settings>());
    if (c.rate) b.set_rub_per_usd(rate);
    sim.fault("steam", std::string("shape:") + c.shape);
    const std::string& h = stattrak;
    std::string err = error_of([&] { b.fetch_sales(h); });
    EXPECT_EQ(err, c.error.empty() ? "(no error)" : c.error);
    auto stored = b.sales();
    const SalesEntry* e = find_entry(*stored, h);
    EXPECT_EQ(e != nullptr, c.error.empty());
    if (e) {
      EXPECT_EQ(e->none, c.none);
      if (!c.none) {
        Json want = stats(h, 30, e->ts);
        ASSERT_GT(want["n"].get<long long>(), 0);
        EXPECT_EQ(e->d30.n, want["n"]);
        EXPECT_NEAR(*e->d30.median, want["median"].get<double>(), c.rate ? 0.005 / rate + 1e-12 : 0);
      }
    }
    EXPECT_EQ(stored->size(), c.error.empty() ? (c.other_stored ? 2u : 1u) : 0u);
    sim->reset();
  }
}

TEST_F(SteamLive, AFailedFetchLeavesTheCachedEntries) {
  const std::string& h = names[0];
  SalesEntry old_sales;
  old_sales.none = true;
  old_sales.ts = clock.now() - SALES_MAX_AGE - 10;
  book->put_sales(h, old_sales);
  DepthEntry old_depth;
  old_depth.ts = clock.now() - DEPTH_MAX_AGE - 10;
  old_depth.v = 2;
  old_depth.has_bid = true;
  old_depth.bid = 0.5;
  book->put_depth(h, old_depth);
  book->load_nameids();
  sim.fault("steam", "status:502");
  EXPECT_NE(error_of([&] { book->fetch_sales(h); }), "(no error)");
  EXPECT_NE(error_of([&] { book->fetch_depth(h); }), "(no error)");
  EXPECT_EQ(book->sales()->at(h).ts, old_sales.ts);
  EXPECT_EQ(book->depth()->at(h).bid, 0.5);
}

// Request starts of one kind, in the order they reached the simulator.
std::vector<double> starts(const std::vector<sim::LoggedRequest>& rows) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r.time);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SteamLive, RequestsOfOneKindStartTheirSpacingApartAlsoFromFourThreads) {
  book->load_nameids();
  struct Case {
    const char* kind;
    const char* path;
    double spacing;
    int threads;
  } cases[] = {
      {"histograms", "itemordershistogram", 3.0, 1},
      {"histograms", "itemordershistogram", 3.0, 4},
      {"listing pages", "/market/listings/", 6.0, 1},
      {"listing pages", "/market/listings/", 6.0, 4},
  };
  size_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " from " + std::to_string(c.threads) + " threads");
    sim->clear_log();
    std::vector<std::string> batch(names.begin() + next, names.begin() + next + 20);
    next += 20;
    std::atomic<int> failures{0};
    auto work = [&](int t) {
      for (size_t i = t; i < batch.size(); i += c.threads) try {
          if (c.spacing == 3.0)
            book->fetch_depth(batch[i]);
          else
            book->fetch_sales(batch[i]);
        } catch (const std::exception&) {
          ++failures;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < c.threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();
    EXPECT_EQ(failures, 0);
    auto times = starts(sim.requests("steam", c.path));
    ASSERT_EQ(times.size(), 20u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], c.spacing - 1e-6) << i;
  }
}

TEST_F(SteamLive, ARunOverTwoHundredNamesSpendsOneRequestPerUncachedName) {
  ASSERT_GE(names.size(), 200u);
  std::vector<std::string> run(names.begin(), names.begin() + 200);
  // A quarter is cached and fresh.
  for (size_t i = 0; i < run.size(); i += 4) {
    DepthEntry d;
    d.ts = clock.now();
    d.v = 2;
    d.has_bid = true;
    book->put_depth(run[i], d);
    SalesEntry s;
    s.none = true;
    s.ts = clock.now();
    book->put_sales(run[i], s);
  }
  for (const std::string& h : run) {
    book->fetch_depth(h);
    book->fetch_sales(h);
  }
  EXPECT_EQ(histograms(), 150);
  EXPECT_EQ(pages(), 150);
  EXPECT_EQ(sim.count("nameids"), 1);
  std::set<std::string> asked;
  for (const auto& r : sim.requests("steam", "/market/listings/")) asked.insert(r.path);
  EXPECT_EQ(asked.size(), 150u);
  // A second run within the ages asks nothing.
  for (const std::string& h : run) {
    book->fetch_depth(h);
    book->fetch_sales(h);
  }
  EXPECT_EQ(histograms(), 150);
  EXPECT_EQ(pages(), 150);
}

// In real time: a stop reaches a thread waiting out a Steam pause within
// about a second.
TEST(SteamLiveRealTime, AStopEndsAPauseWithinAboutASecond) {
  test::Sandbox box;
  test::SimServices sim;
  PriceBook book(std::make_shared<Settings>());
  std::string h = sim->world().by_name().front()->name.hash_name;
  book.load_nameids();
  sim.fault("steam", "status:429");
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point stopped, ended;
  std::string err;
  std::thread verify([&] {
    CancelScope cancel([&] { return stop.load(); });
    err = error_of([&] { book.fetch_depth(h); });
    ended = std::chrono::steady_clock::now();
  });
  ASSERT_TRUE(test::wait_for([&] { return book.steam_wait_note().has_value(); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  stopped = std::chrono::steady_clock::now();
  stop = true;
  verify.join();
  EXPECT_EQ(err, "Cancelled: Проверка остановлена");
  EXPECT_LT(std::chrono::duration<double>(ended - stopped).count(), 1.5);
  EXPECT_FALSE(book.steam_wait_note());
}

}  // namespace
}  // namespace orv
