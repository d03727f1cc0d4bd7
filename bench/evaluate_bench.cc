// evaluate_full on real catalogue skins with the synthetic market loaded:
// the cost of one full evaluation, which a scan runs hundreds of times.
#include <benchmark/benchmark.h>

#include "bench_market.h"
#include "core/calc/evaluation.h"

namespace {

using namespace orv;

bench::LoadedMarket& market() {
  static bench::LoadedMarket m = bench::load_market("orvane-bench-evaluate");
  return m;
}

std::vector<ContractInput> copies(const Skin* s, int n, double f, Variant v = Variant::Normal) {
  return std::vector<ContractInput>(static_cast<size_t>(n), ContractInput{s, f, v, std::nullopt});
}

// The first skin of a rarity in a collection that yields something.
const Skin* first_skin(const SkinDB& db, int rarity, int skip = 0) {
  for (const Collection& c : db.collections()) {
    const auto& list = db.by_coll_rarity(c.index, rarity);
    if (list.empty() || db.outputs(c.index, rarity, Variant::Normal).empty()) continue;
    if (skip-- > 0) continue;
    return list.front();
  }
  return nullptr;
}

void run(benchmark::State& state, const std::vector<ContractInput>& inputs, Source buy, Source sell) {
  const auto& m = market();
  PriceView view = m.book->view();
  EvalOptions o;
  o.buy = buy;
  o.sell = sell;
  o.min_out_volume = 5;
  ContractResult r = evaluate_full(*m.db, view, inputs, o);  // fails loudly if the contract is invalid
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_full(*m.db, view, inputs, o));
  state.counters["outcomes"] = static_cast<double>(r.outputs.size());
  state.counters["segments"] = static_cast<double>(r.segments.size());
}

void BM_SingleCollection10(benchmark::State& state) {
  const Skin* s = first_skin(*market().db, 2);
  run(state, copies(s, 10, (s->min_float() + s->max_float()) / 2), Source::market, Source::market);
}

void BM_TwoCollectionMix10(benchmark::State& state) {
  const Skin* a = first_skin(*market().db, 3);
  const Skin* b = first_skin(*market().db, 3, 1);
  auto in = copies(a, 6, a->min_float() + 0.3 * (a->max_float() - a->min_float()));
  auto more = copies(b, 4, b->min_float() + 0.3 * (b->max_float() - b->min_float()));
  in.insert(in.end(), more.begin(), more.end());
  run(state, in, Source::best, Source::best);
}

void BM_Covert5(benchmark::State& state) {
  const Skin* s = first_skin(*market().db, 5);
  run(state, copies(s, 5, s->min_float() + 0.1 * (s->max_float() - s->min_float())), Source::market, Source::steam);
}

void BM_OrderContract10(benchmark::State& state) {
  const Skin* s = first_skin(*market().db, 2, 2);
  run(state, copies(s, 10, s->min_float() + 0.2 * (s->max_float() - s->min_float())), Source::order, Source::steam);
}

BENCHMARK(BM_SingleCollection10)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TwoCollectionMix10)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Covert5)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OrderContract10)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
