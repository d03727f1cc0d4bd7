// The scan on many workers: the same result as on one, entry for entry and in
// order, for every parameter set the reference tests use; a progress that
// only rises; a stop that ends the scan at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/calc/quote_cache.h"
#include "core/scanner/scanner.h"
#include "core/util/errors.h"
#include "core/util/worker_pool.h"
#include "support/fake_clock.h"
#include "support/loaded_market.h"

namespace orv {
namespace {

// The market and every scan at one fixed time (the ages of the quotes are
// part of the result).
constexpr double kScanAt = 1760000000.0;

test::LoadedMarket& scan_market() {
  static test::LoadedMarket m(kScanAt);
  return m;
}

Json scan_on(int threads, const Json& params, ScanStats* stats = nullptr, double slice_work = 0) {
  test::FastClock clock(kScanAt);
  test::ScopedClock scoped(&clock);
  ScanOptions o;
  o.threads = threads;
  o.stats = stats;
  o.slice_work = slice_work;
  Json r = scan_contracts(*scan_market().db, scan_market().book->view(), ScanParams::from_json(params), o).to_json();
  r.erase("seconds");
  return r;
}

class ScanConcurrent : public ::testing::TestWithParam<const char*> {};

TEST_P(ScanConcurrent, ManyWorkersGiveTheOneWorkerResult) {
  const Json params = parse_json(GetParam());
  ScanStats one_stats, many_stats;
  const Json one = scan_on(1, params, &one_stats);
  const Json many = scan_on(8, params, &many_stats);
  EXPECT_EQ(one_stats.threads, 1);
  EXPECT_EQ(many_stats.threads, 8);
  EXPECT_EQ(many_stats.evaluations, one_stats.evaluations);
  EXPECT_EQ(many["combos"], one["combos"]);
  EXPECT_EQ(many["candidates"], one["candidates"]);
  ASSERT_EQ(many["results"].size(), one["results"].size());
  for (size_t i = 0; i < one["results"].size(); ++i) ASSERT_EQ(many["results"][i], one["results"][i]) << "result " << i;
  EXPECT_EQ(dump_compact(many), dump_compact(one));
}

INSTANTIATE_TEST_SUITE_P(Params, ScanConcurrent,
                         ::testing::Values(R"({})", R"({"mix": false})", R"({"buy": "order", "sell": "steam"})",
                                           R"({"budget": 50})", R"({"sort": "profit", "limit": 100})",
                                           R"({"sort": "p_profit", "min_p_profit": 0.3})",
                                           R"({"souvenir": true, "stattrak": false})",
                                           R"({"all_variants": true, "limit": 50})", R"({"buy": "best", "sell": "best"})",
                                           R"({"buy": "steam", "sell": "market", "float_pos": 0.2})",
                                           R"({"limit": 3000})", R"({"mix_max": 3})",
                                           R"({"mix_max": 4, "sort": "profit", "limit": 50})"));

// Every row of the estimate stage a slice of its own, joined in order: the
// most joins of the slices' remembered estimates, and (with order buying)
// slices whose averages an earlier slice remembered otherwise, which are
// estimated again. The result stays the one-worker result, wide mixes (which
// read the joined memory) included.
TEST(ScanConcurrent, RowsEstimatedApartGiveTheOneWorkerResult) {
  long long again = 0;
  for (const char* text : {R"({})", R"({"buy": "order", "sell": "steam"})", R"({"mix_max": 3})"}) {
    SCOPED_TRACE(text);
    const Json params = parse_json(text);
    ScanStats one_stats, many_stats;
    const Json one = scan_on(1, params, &one_stats);
    const Json many = scan_on(8, params, &many_stats, 1);
    EXPECT_EQ(one_stats.slices, 0);
    EXPECT_GT(many_stats.slices, 500);
    EXPECT_EQ(many_stats.evaluations, one_stats.evaluations);
    EXPECT_EQ(dump_compact(many), dump_compact(one));
    again += many_stats.slices_again;
  }
  EXPECT_GT(again, 0);
}

// Reports from every worker, one per step, rising to 1; and a stop asked
// after the first step ends the scan with Cancelled before the next stage.
class Recorder : public Progress {
 public:
  explicit Recorder(bool stop_after_first) : stop_(stop_after_first) {}
  void report(double f) override {
    std::lock_guard<std::mutex> g(mu_);
    steps_.push_back(f);
  }
  bool cancelled() const override {
    std::lock_guard<std::mutex> g(mu_);
    return stop_ && !steps_.empty();
  }
  std::vector<double> steps() const {
    std::lock_guard<std::mutex> g(mu_);
    return steps_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<double> steps_;
  const bool stop_;
};

TEST(ScanConcurrent, ProgressRisesStepByStepAndAStopEndsTheScan) {
  Recorder rec(false);
  ScanOptions o;
  o.threads = 8;
  o.progress = &rec;
  scan_contracts(*scan_market().db, scan_market().book->view(), ScanParams(), o);
  std::vector<double> steps = rec.steps();
  ASSERT_EQ(steps.size(), 60u);  // two variants, six rarities, five wears
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]);
  EXPECT_DOUBLE_EQ(steps.back(), 1.0);

  Recorder stopper(true);
  o.progress = &stopper;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(scan_contracts(*scan_market().db, scan_market().book->view(), ScanParams::from_json(Json{{"limit", 3000}}), o),
               Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_LT(stopper.steps().size(), 60u);
}

// One quote cache asked by many threads at once, each starting at another
// record so they race for the same slots: every thread gets the one stored
// quote of a slot (the same object), and it is the view's own quote.
TEST(ScanConcurrent, SharedQuoteCacheStoresEachQuoteOnce) {
  const SkinDB& db = *scan_market().db;
  const PriceView view = scan_market().book->view();
  QuoteCache cache(view, db.record_count());
  const std::vector<const Skin*>& skins = db.all();
  constexpr int kThreads = 6;
  constexpr int kWears = 5;
  const size_t slots = skins.size() * kWears;
  std::vector<std::vector<const void*>> seen(kThreads, std::vector<const void*>(slots * 2));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (size_t step = 0; step < slots; ++step) {
        const size_t at = (step + t * slots / kThreads) % slots;
        const Skin& s = *skins[at / kWears];
        const int wear = static_cast<int>(at % kWears);
        seen[t][at * 2] = &cache.sell(s, wear, Variant::Normal, Source::market, SellMode::ask);
        seen[t][at * 2 + 1] = &cache.buy(s, wear, Variant::Normal, Source::market);
      }
    });
  for (std::thread& th : threads) th.join();
  int priced = 0;
  for (size_t at = 0; at < slots; ++at) {
    for (int t = 1; t < kThreads; ++t) {
      ASSERT_EQ(seen[t][at * 2], seen[0][at * 2]) << at;
      ASSERT_EQ(seen[t][at * 2 + 1], seen[0][at * 2 + 1]) << at;
    }
    const Skin& s = *skins[at / kWears];
    const int wear = static_cast<int>(at % kWears);
    const std::string& name = s.market_name(wear, Variant::Normal);
    const auto& sell = *static_cast<const std::optional<SellQuote>*>(seen[0][at * 2]);
    const auto& buy = *static_cast<const std::optional<BuyQuote>*>(seen[0][at * 2 + 1]);
    const std::optional<SellQuote> want_sell = view.sell(name, Source::market, SellMode::ask);
    const std::optional<BuyQuote> want_buy = view.buy(name, Source::market);
    ASSERT_EQ(sell.has_value(), want_sell.has_value()) << name;
    ASSERT_EQ(buy.has_value(), want_buy.has_value()) << name;
    if (sell) {
      EXPECT_EQ(sell->net, want_sell->net) << name;
      EXPECT_EQ(sell->volume, want_sell->volume) << name;
    }
    if (buy) {
      EXPECT_EQ(buy->price, want_buy->price) << name;
      ++priced;
    }
  }
  EXPECT_GT(priced, 1000);
}

// The pool runs every task once, on every worker, and hands a task's failure
// back to the caller after the others have ended.
TEST(ScanConcurrent, WorkerPoolRunsEachTaskOnceAndPassesOnAFailure) {
  WorkerPool pool(6);
  ASSERT_EQ(pool.size(), 6);
  for (size_t n : {0u, 1u, 5u, 1000u}) {
    std::vector<std::atomic<int>> runs(n);
    std::atomic<int> bad_worker{0};
    pool.run(n, [&](size_t task, int worker) {
      runs[task]++;
      if (worker < 0 || worker >= 6) bad_worker++;
    });
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i], 1) << i;
    EXPECT_EQ(bad_worker, 0);
  }
  std::atomic<int> after{0};
  EXPECT_THROW(pool.run(100, [&](size_t task, int) {
    if (task == 3) throw ContractError("bad");
    after++;
  }),
               ContractError);
  EXPECT_LT(after.load(), 100);
  // The pool works on after a failure.
  std::atomic<int> total{0};
  pool.run(50, [&](size_t, int) { total++; });
  EXPECT_EQ(total, 50);
}

// A lease that ends gives its pool back for the next lease of that size;
// leases held at once never share a pool, and each runs its own work.
TEST(ScanConcurrent, PoolLeasesReuseAnIdlePoolAndNeverShareOne) {
  const WorkerPool* first = nullptr;
  {
    PoolLease a(5);
    first = &*a;
    EXPECT_EQ(a->size(), 5);
  }
  PoolLease b(5);
  PoolLease c(5);
  EXPECT_EQ(&*b, first);
  EXPECT_NE(&*c, &*b);
  EXPECT_EQ(c->size(), 5);
  std::atomic<int> on_b{0}, on_c{0};
  std::thread other([&] { c->run(500, [&](size_t, int) { on_c++; }); });
  b->run(700, [&](size_t, int) { on_b++; });
  other.join();
  EXPECT_EQ(on_b, 700);
  EXPECT_EQ(on_c, 500);
  EXPECT_EQ(PoolLease(1)->size(), 1);
}

}  // namespace
}  // namespace orv
