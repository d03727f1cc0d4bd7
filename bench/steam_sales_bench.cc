// Reading Steam's listing pages: finding the history blocks in a 1 MB page
// (the simulator's page of a real item, padded with listing rows), and a
// history of 500 points taken from its page and reduced to the 7-, 30- and
// 90-day statistics, as a sales fetch does after the download.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/prices/steam_sales.h"
#include "core/util/strings.h"
#include "sim/dataset.h"
#include "sim/live_documents.h"

namespace orv {
namespace {

constexpr double kNow = 1.76e9;

const sim::World& world() {
  static const sim::World w = sim::build_world(sim::load_dataset(ORVN_FIXTURES_DIR));
  return w;
}

const sim::Item& item() {
  static const sim::Item* it = [] {
    for (const sim::Item* i : world().by_name())
      if (i->name.hash_name == "StatTrak™ AK-47 | Redline (Field-Tested)") return i;
    return world().by_name().front();
  }();
  return *it;
}

std::string page_1mb() {
  sim::PageOptions o;
  o.filler = 1 << 20;
  return sim::listing_page(world(), item(), kNow, o);
}

// One block of 500 hourly points, escaped as on the page.
std::string history_500() {
  std::string points = "[";
  for (int i = 0; i < 500; ++i) {
    if (i) points += ',';
    points += R"({\"time\":)" + std::to_string(static_cast<long long>(kNow) - (500 - i) * 3600) +
              R"(,\"price_median\":)" + std::to_string(40.0 + (i * 37 % 101) / 10.0) + R"(,\"purchases\":)" +
              std::to_string(1 + i % 7) + "}";
  }
  points += "]";
  return R"(JSON.parse("{\"queries\":[{\"state\":{\"data\":{\"success\":true,\"ecurrency\":1,\"prices\":)" +
         points +
         R"(},\"status\":\"success\"},\"queryKey\":[\"market\",\"pricehistory\",730,\"StatTrak\\u2122 AK-47 | Redline (Field-Tested)\"]}]}"))";
}

void BM_ParseListingPage1MB(benchmark::State& state) {
  const std::string page = page_1mb();
  size_t points = 0;
  for (auto _ : state) {
    auto blocks = parse_sales_blocks(utf8_replace_invalid(page));
    points = blocks.empty() ? 0 : blocks[0].points.size();
    benchmark::DoNotOptimize(blocks);
  }
  state.counters["bytes"] = static_cast<double>(page.size());
  state.counters["points"] = static_cast<double>(points);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseListingPage1MB)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_History500(benchmark::State& state) {
  const std::string page = history_500();
  for (auto _ : state) {
    auto blocks = parse_sales_blocks(page);
    for (SalesBlock& b : blocks) {
      benchmark::DoNotOptimize(sales_stats(b.points, 7, kNow));
      benchmark::DoNotOptimize(sales_stats(b.points, 30, kNow));
      benchmark::DoNotOptimize(sales_stats(std::move(b.points), 90, kNow));
    }
  }
  state.counters["points"] = 500;
}
BENCHMARK(BM_History500)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
