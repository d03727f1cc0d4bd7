#include "core/buylist/cheapest_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace orv::buylist {
namespace {

// Every selection, tried one by one: the reference the search must match.
std::optional<double> brute_force(const std::vector<Group>& groups, double lo, double hi) {
  std::optional<double> best;
  std::function<void(size_t, size_t, size_t, double, double)> walk = [&](size_t g, size_t from, size_t left,
                                                                         double cost, double weight) {
    if (g == groups.size()) {
      if (weight >= lo && weight <= hi && (!best || cost < *best)) best = cost;
      return;
    }
    if (left == 0) {
      size_t next = g + 1;
      walk(next, 0, next < groups.size() ? groups[next].count : 0, cost, weight);
      return;
    }
    for (size_t i = from; i < groups[g].price.size(); ++i)
      walk(g, i + 1, left - 1, cost + groups[g].price[i], weight + groups[g].weight[i]);
  };
  if (!groups.empty()) walk(0, 0, groups[0].count, 0, 0);
  return best;
}

// The selection is what it claims: the counts, distinct listings, its sums.
void expect_consistent(const std::vector<Group>& groups, const Selection& s, double lo, double hi) {
  ASSERT_EQ(s.picks.size(), groups.size());
  double total = 0, weight = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    ASSERT_EQ(s.picks[g].size(), groups[g].count);
    for (size_t k = 0; k < s.picks[g].size(); ++k) {
      if (k > 0) {
        EXPECT_LT(s.picks[g][k - 1], s.picks[g][k]);
      }
      total += groups[g].price[s.picks[g][k]];
      weight += groups[g].weight[s.picks[g][k]];
    }
  }
  EXPECT_NEAR(s.total, total, 1e-9);
  EXPECT_NEAR(s.weight_sum, weight, 1e-9);
  EXPECT_GE(weight, lo - 1e-12);
  EXPECT_LE(weight, hi + 1e-12);
}

struct Shape {
  const char* what;
  std::vector<size_t> sizes, counts;
  double window_lo, window_hi;  // on the average of the chosen weights
  bool cheap_is_heavy;          // cheap listings carry high floats, as on the market
};

TEST(CheapestSet, MatchesBruteForceOverRandomMarkets) {
  const std::vector<Shape> shapes = {
      {"one name, wide window", {8}, {3}, 0.0, 1.0, false},
      {"one name, narrow window", {9}, {4}, 0.30, 0.34, true},
      {"two names", {6, 7}, {2, 3}, 0.20, 0.45, true},
      {"three names, ten slots", {6, 6, 7}, {3, 3, 4}, 0.10, 0.25, true},
      {"low floats only", {8, 8}, {3, 2}, 0.0, 0.12, true},
      {"high floats only", {8, 8}, {2, 3}, 0.85, 1.0, true},
      {"a name with no slot", {5, 6}, {0, 3}, 0.2, 0.6, false},
      {"exactly as many listings as slots", {3, 4}, {3, 4}, 0.0, 1.0, false},
      {"unreachable window", {6}, {3}, 1.2, 1.5, false},
  };
  for (const Shape& shape : shapes)
    for (unsigned seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(std::string(shape.what) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::uniform_real_distribution<double> u(0, 1);
      std::vector<Group> groups;
      size_t n_items = 0;
      for (size_t g = 0; g < shape.sizes.size(); ++g) {
        Group gr;
        gr.count = shape.counts[g];
        n_items += gr.count;
        for (size_t i = 0; i < shape.sizes[g]; ++i) {
          double w = u(rng);
          double price = 1 + 3 * (shape.cheap_is_heavy ? 1 - w : u(rng)) + 0.5 * u(rng);
          // Whole cents, so equal prices happen.
          gr.price.push_back(std::round(price * 100) / 100);
          gr.weight.push_back(w);
        }
        groups.push_back(std::move(gr));
      }
      const double lo = shape.window_lo * static_cast<double>(n_items);
      const double hi = shape.window_hi * static_cast<double>(n_items);
      std::optional<double> want = brute_force(groups, lo, hi);
      std::optional<Selection> got = cheapest_within(groups, lo, hi);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!got) continue;
      EXPECT_NEAR(got->total, *want, 1e-9);
      expect_consistent(groups, *got, lo, hi);
    }
}

TEST(CheapestSet, WindowBuysTheDearerLowFloat) {
  // The two cheapest listings average 0.5; only the dearer 0.1 keeps the
  // average at or below 0.35.
  std::vector<Group> groups = {{{1.0, 1.1, 3.0}, {0.5, 0.5, 0.1}, 2}};
  auto s = cheapest_within(groups, 0, 0.7);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->picks[0], (std::vector<size_t>{0, 2}));
  EXPECT_DOUBLE_EQ(s->total, 4.0);
  // Without the window the two cheapest.
  EXPECT_EQ(cheapest_any(groups).picks[0], (std::vector<size_t>{0, 1}));
}

TEST(CheapestSet, TooFewListingsOrNoFitGiveNothingAndTheNearestSets) {
  std::vector<Group> short_group = {{{1, 2}, {0.1, 0.2}, 3}, {{5}, {0.3}, 1}};
  EXPECT_FALSE(cheapest_within(short_group, 0, 10));
  Selection partial = cheapest_any(short_group);
  EXPECT_EQ(partial.picks[0].size(), 2u);
  EXPECT_DOUBLE_EQ(partial.total, 8);

  std::vector<Group> heavy = {{{1, 2, 3}, {0.6, 0.5, 0.7}, 2}};
  EXPECT_FALSE(cheapest_within(heavy, 0, 0.9));
  Selection nearest = extreme_weight(heavy, true);
  EXPECT_EQ(nearest.picks[0], (std::vector<size_t>{0, 1}));
  EXPECT_DOUBLE_EQ(nearest.weight_sum, 1.1);
}

}  // namespace
}  // namespace orv::buylist
