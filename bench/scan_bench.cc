// The scanner on the real catalogue with the synthetic market fully loaded.
// On one core: taskset -c N with ORVN_SCAN_THREADS=1.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <set>

#include "bench_market.h"
#include "core/scanner/scanner.h"

namespace {

using namespace orv;

bench::LoadedMarket& market() {
  static bench::LoadedMarket m = bench::load_market("orvane-bench-scan");
  return m;
}

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The scan as values on `threads` workers (0: scan_threads(), which
// ORVN_SCAN_THREADS caps; a one-core run sets it to 1).
void run(benchmark::State& state, const SkinDB& db, const Json& params, int threads = 0) {
  PriceView view = market().book->view();
  ScanStats stats;
  ScanOptions o;
  o.stats = &stats;
  o.threads = threads;
  const ScanParams p = ScanParams::from_json(params);
  size_t results = 0;
  for (auto _ : state) {
    ScanResult r = scan_contracts(db, view, p, o);
    results = r.results.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["threads"] = stats.threads;
  state.counters["estimate_ms"] = stats.estimate_seconds * 1e3;
  state.counters["evaluation_ms"] = stats.evaluation_seconds * 1e3;
  state.counters["output_ms"] = stats.output_seconds * 1e3;
  state.counters["combos"] = static_cast<double>(stats.combos);
  state.counters["combos_per_s"] = stats.combos / std::max(stats.estimate_seconds, 1e-9);
  state.counters["candidates"] = static_cast<double>(stats.candidates);
  state.counters["evaluations"] = static_cast<double>(stats.evaluations);
  state.counters["results"] = static_cast<double>(results);
  state.counters["peak_rss_MiB"] = peak_rss_kib() / 1024.0;
}

void BM_DefaultScan(benchmark::State& state) { run(state, *market().db, Json::object()); }
// The default scan on 8 workers, whatever the machine.
void BM_DefaultScan8(benchmark::State& state) { run(state, *market().db, Json::object(), 8); }
// The JSON record of the default scan's result, as it is made once when the
// result is stored or sent.
void BM_DefaultScanJson(benchmark::State& state) {
  PriceView view = market().book->view();
  ScanResult r = scan_contracts(*market().db, view, ScanParams());
  size_t bytes = 0;
  for (auto _ : state) {
    Json j = r.to_json();
    benchmark::DoNotOptimize(j);
  }
  bytes = dump_compact(r.to_json()).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_NoMixes(benchmark::State& state) { run(state, *market().db, Json{{"mix", false}}); }
// Mixes of up to 3, 4 or 5 collections over the defaults.
void BM_MixMax(benchmark::State& state) { run(state, *market().db, Json{{"mix_max", state.range(0)}}); }
void BM_OrderBuying(benchmark::State& state) { run(state, *market().db, Json{{"buy", "order"}, {"sell", "steam"}}); }

// The default scan over the first share of the collections (knives and gloves kept).
void BM_DefaultScanShare(benchmark::State& state) {
  static std::map<int64_t, std::shared_ptr<SkinDB>> dbs;
  int64_t pct = state.range(0);
  auto& db = dbs[pct];
  if (!db) {
    Json all = parse_json(*read_file(data_path("skins.json")));
    std::vector<std::string> colls;
    for (const Collection& c : market().db->collections()) colls.push_back(c.id);
    std::set<std::string> keep(colls.begin(), colls.begin() + static_cast<long>(colls.size() * pct / 100));
    Json part = Json::array();
    for (const Json& item : all) {
      const Json* cs = field(item, "collections");
      bool ordinary = cs && cs->is_array() && !cs->empty();
      if (!ordinary || keep.count((*cs)[0].value("id", ""))) part.push_back(item);
    }
    SkinDBOptions o;
    o.load_names = false;
    o.lang = "en";
    db = std::make_shared<SkinDB>(part, o);
  }
  state.counters["collections"] = static_cast<double>(db->collections().size());
  run(state, *db, Json::object());
}

BENCHMARK(BM_DefaultScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DefaultScan8)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DefaultScanJson)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NoMixes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MixMax)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OrderBuying)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DefaultScanShare)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
