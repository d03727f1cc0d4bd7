// The price book with lists of 30,000 names: applying the Market.CSGO list
// and the Steam bulk feed (parse and apply, as a refresh does after the
// download), and the buy and sell look-ups a scan makes millions of.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/data/data_dir.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"

// Every allocation of the process is counted, so the look-up benchmarks can
// show that a quote allocates nothing (the few left are the framework's own).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> allocations{0};
void* operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace orv {
namespace {

constexpr int kItems = 30000;

const std::vector<std::string>& names() {
  static const std::vector<std::string> n = [] {
    const char* wears[] = {"Factory New", "Minimal Wear", "Field-Tested", "Well-Worn", "Battle-Scarred"};
    std::vector<std::string> out;
    for (int i = 0; i < kItems; ++i)
      out.push_back((i % 3 == 0 ? "StatTrak™ " : "") + std::string("Weapon ") + std::to_string(i / 5) +
                    " | Finish " + std::to_string(i % 97) + " (" + wears[i % 5] + ")");
    return out;
  }();
  return n;
}

std::string market_text() {
  std::string s = "{\"success\":true,\"time\":1700000000,\"currency\":\"USD\",\"items\":[";
  for (int i = 0; i < kItems; ++i) {
    if (i) s += ',';
    s += "{\"market_hash_name\":\"" + names()[i] + "\",\"volume\":\"" + std::to_string(i % 40) +
         "\",\"price\":\"" + std::to_string(0.03 + (i % 5000) * 0.37) + "\"}";
  }
  return s + "]}";
}

std::string bulk_text() {
  std::string s = "{";
  for (int i = 0; i < kItems; ++i) {
    if (i) s += ',';
    std::string p = std::to_string(0.04 + (i % 5000) * 0.35);
    s += "\"" + names()[i] + "\":{\"last_24h\":" + (i % 4 ? p : "null") + ",\"last_7d\":" + p +
         ",\"last_30d\":" + p + ",\"last_90d\":" + p + "}";
  }
  return s + "}";
}

// A book holding every list, live entries, order books and histories for a
// tenth of the names.
std::shared_ptr<PriceBook> full_book() {
  static std::shared_ptr<PriceBook> book = [] {
    auto dir = std::filesystem::temp_directory_path() / "orvane-prices-bench";
    std::filesystem::remove_all(dir);
    set_data_dir(dir);
    auto b = std::make_shared<PriceBook>(std::make_shared<Settings>());
    b->apply_market(prices::parse_plain(market_text()));
    b->apply_steam_bulk(prices::parse_plain(bulk_text()));
    prices::PlainJson st = prices::PlainJson::array();
    for (int i = 0; i < kItems; ++i)
      st.push_back({{"market_hash_name", names()[i]},
                    {"prices",
                     {{{"provider", "steam"},
                       {"price", 0.05 + (i % 5000) * 0.36},
                       {"count", i % 50},
                       {"meta", {{"buy_order", 0.04 + (i % 5000) * 0.3}}}}}}});
    b->apply_skinstrack(st);
    const double now = clock().now();
    b->update_tables([&](PriceTables& t) {
      auto steam = std::make_shared<SteamMap>();
      auto depth = std::make_shared<DepthMap>();
      auto sales = std::make_shared<SalesMap>();
      for (int i = 0; i < kItems; i += 10) {
        LiveSteamEntry e;
        e.price = 1.0 + i % 100;
        e.volume = 5;
        e.ts = now;
        (*steam)[names()[i]] = e;
        DepthEntry d;
        d.ts = now;
        d.v = 2;
        d.has_bid = true;
        d.bid = 0.9 + i % 100;
        (*depth)[names()[i]] = d;
        SalesEntry s;
        s.ts = now;
        s.d30 = {12, 1.2 + i % 100, 1.0, 2.0};
        s.d7 = {3, 1.1 + i % 100, 1.0, 2.0};
        (*sales)[names()[i]] = s;
      }
      t.steam = steam;
      t.depth = depth;
      t.sales = sales;
    });
    return b;
  }();
  return book;
}

void BM_ApplyMarketList(benchmark::State& state) {
  const std::string text = market_text();
  PriceBook book(std::make_shared<Settings>());
  for (auto _ : state) book.apply_market(prices::parse_plain(text));
  state.counters["items"] = static_cast<double>(book.market()->size());
}
BENCHMARK(BM_ApplyMarketList)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ApplySteamBulk(benchmark::State& state) {
  const std::string text = bulk_text();
  PriceBook book(std::make_shared<Settings>());
  for (auto _ : state) book.apply_steam_bulk(prices::parse_plain(text));
  state.counters["items"] = static_cast<double>(book.steam_bulk()->size());
}
BENCHMARK(BM_ApplySteamBulk)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Only the step from a parsed document to the published map.
void BM_ApplyMarketListParsed(benchmark::State& state) {
  const auto doc = prices::parse_plain(market_text());
  PriceBook book(std::make_shared<Settings>());
  for (auto _ : state) book.apply_market(doc);
}
BENCHMARK(BM_ApplyMarketListParsed)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The argument is how many distinct names the calls cycle through: 30,000
// touches the whole book (mostly cache misses), 1,000 is a working set that
// stays in the cache, as a scan's per-collection look-ups do.
template <class F>
void lookups(benchmark::State& state, F f) {
  auto book = full_book();
  const auto& n = names();
  const size_t span = static_cast<size_t>(state.range(0));
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(*book, n[(i % span) * (kItems / span)]));
    i += 13;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/call"] = static_cast<double>(allocations.load() - before) / state.iterations();
}

void BM_BuyMarket(benchmark::State& s) {
  lookups(s, [](PriceBook& b, const std::string& h) {
    return b.quote([&](const Selector& q) { return q.buy(h, Source::market); });
  });
}
void BM_BuyBest(benchmark::State& s) {
  lookups(s, [](PriceBook& b, const std::string& h) {
    return b.quote([&](const Selector& q) { return q.buy(h, Source::best); });
  });
}
void BM_BuyOrder(benchmark::State& s) {
  lookups(s, [](PriceBook& b, const std::string& h) {
    return b.quote([&](const Selector& q) { return q.buy(h, Source::order); });
  });
}
void BM_SellBestHistory(benchmark::State& s) {
  lookups(s, [](PriceBook& b, const std::string& h) {
    return b.quote([&](const Selector& q) { return q.sell(h, Source::best, SellMode::history); });
  });
}
void BM_SellSteamBid(benchmark::State& s) {
  lookups(s, [](PriceBook& b, const std::string& h) {
    return b.quote([&](const Selector& q) { return q.sell(h, Source::steam, SellMode::bid); });
  });
}
// The mode from the settings: one read of the settings map per call.
void BM_SellBestSettingMode(benchmark::State& s) {
  lookups(s, [](PriceBook& b, const std::string& h) {
    return b.quote([&](const Selector& q) { return q.sell(h, Source::best); });
  });
}
BENCHMARK(BM_BuyMarket)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuyBest)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuyBest)->Arg(kItems)->Threads(4)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuyOrder)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SellBestHistory)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SellBestHistory)->Arg(kItems)->Threads(4)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SellSteamBid)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SellBestSettingMode)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);

// The mode alone, read from settings that hold every key (and two the
// program does not know), as a trader's settings.json does after a while.
void BM_SellModeOfAFullSettingsFile(benchmark::State& state) {
  Json doc = parse_json(R"({"window": {"w": 1200}, "lang": "ru", "currency": "RUB", "fx_mode": "auto",
    "fx_manual": null, "sell_mode": "bid", "onboarded": true, "skinstrack_key": "sk", "skinstrack_usage": {"2027-01": 3},
    "cs2cap_key": "cc", "quota_remaining": 41, "quota_limit": 1000, "quota_reset": 1766300000, "quota_tier": "free",
    "market_key": "mk", "csfloat_key": "cf", "notify_windows": true, "notify_telegram": true, "tg_token": "1:a",
    "tg_chat_id": 5, "tg_bot": "b", "tg_name": "n", "tg_link_code": "c", "tg_relay_linked": false, "auto_on": true,
    "auto_key": "order>steam", "auto_hours": 6, "auto_min_roi": 0.1, "auto_last": 1766300000.5, "auto_seen": ["k"],
    "note": "x"})");
  PriceBook book(std::make_shared<Settings>(doc));
  for (auto _ : state) benchmark::DoNotOptimize(book.sell_mode());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SellModeOfAFullSettingsFile)->Repetitions(5)->ReportAggregatesOnly(true);

// A pinned view with a fixed time, as a scan holds it.
template <class F>
void view_lookups(benchmark::State& state, F f) {
  auto view = full_book()->view();
  const auto& n = names();
  const size_t span = static_cast<size_t>(state.range(0));
  size_t i = 0;
  long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(view, n[(i % span) * (kItems / span)]));
    i += 13;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/call"] = static_cast<double>(allocations.load() - before) / state.iterations();
}
void BM_ViewBuyBest(benchmark::State& s) {
  view_lookups(s, [](const PriceView& v, const std::string& h) { return v.buy(h, Source::best); });
}
void BM_ViewSellBestHistory(benchmark::State& s) {
  view_lookups(
      s, [](const PriceView& v, const std::string& h) { return v.sell(h, Source::best, SellMode::history); });
}
BENCHMARK(BM_ViewBuyBest)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ViewSellBestHistory)->Arg(kItems)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
