// Building the simulated market over the real skins dataset, and rendering
// its documents, as orvane-sim and the scan benchmarks do before they start.
#include <benchmark/benchmark.h>

#include "sim/dataset.h"
#include "sim/documents.h"

namespace {

const orv::sim::Dataset& dataset() {
  static const orv::sim::Dataset d = orv::sim::load_dataset(ORVN_FIXTURES_DIR);
  return d;
}

// Parsing skins.json and the price table, then pricing every market name.
void BM_BuildWorld(benchmark::State& state) {
  size_t names = 0;
  for (auto _ : state) {
    orv::sim::World w = orv::sim::build_world(dataset());
    names = w.items().size();
    benchmark::DoNotOptimize(w);
  }
  state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_BuildWorld)->Unit(benchmark::kMillisecond);

// The three price lists, the daily rates and both caches as parsed JSON.
void BM_Documents(benchmark::State& state) {
  orv::sim::World w = orv::sim::build_world(dataset());
  for (auto _ : state) benchmark::DoNotOptimize(orv::sim::documents(w, 1.76e9));
}
BENCHMARK(BM_Documents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
