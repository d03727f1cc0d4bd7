// Choosing the listings of a buy list once they are held: 10 inputs, up to
// 50 listings per name, priced as the market prices floats (low floats of a
// wear dearer), with the segment's upper bound from loose to tight.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/buylist/cheapest_set.h"

namespace {

using orv::buylist::Group;

// `names` groups sharing 10 inputs; listing floats spread over the lower
// 0.2..0.6 of the normalised axis (one wear band); `tight` from 0 (every
// set fits) to 1 (only the lowest floats fit).
std::vector<Group> market(int names, double tight, unsigned seed, double& hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::lognormal_distribution<double> noise(0, 0.03);
  std::vector<Group> groups(names);
  const int inputs = 10;
  for (int g = 0; g < names; ++g) {
    groups[g].count = inputs / names + (g < inputs % names ? 1 : 0);
    const double base = 0.5 + 4 * u(rng);
    for (int i = 0; i < 50; ++i) {
      const double t = u(rng);
      groups[g].weight.push_back(0.2 + 0.4 * t);
      groups[g].price.push_back(std::round(base * (1 + 0.6 * std::pow(1 - t, 6)) * noise(rng) * 100) / 100);
    }
  }
  // The average must stay below a point between the mean float (0.4) and
  // the lowest a set can reach (about 0.21).
  hi = inputs * (0.40 - tight * 0.18);
  return groups;
}

void BM_CheapestSet(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  const double tight = static_cast<double>(state.range(1)) / 100.0;
  std::vector<std::vector<Group>> cases;
  std::vector<double> his;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    double hi = 0;
    cases.push_back(market(names, tight, seed, hi));
    his.push_back(hi);
  }
  size_t i = 0, found = 0;
  for (auto _ : state) {
    auto s = orv::buylist::cheapest_within(cases[i % cases.size()], 0, his[i % cases.size()]);
    found += s.has_value();
    benchmark::DoNotOptimize(s);
    ++i;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(i);
}
BENCHMARK(BM_CheapestSet)
    ->ArgsProduct({{1, 2, 3, 5, 10}, {0, 50, 80, 95}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
