// The least total price of a set of listings that fills a contract's slots
// while the sum of the chosen items' normalised floats stays inside a window:
// a knapsack with an exact count per group and a weight band.
//
// Solved exactly by branch and bound: in each group the listings are taken in
// ascending price, and a branch ends as soon as its cheapest completion costs
// no less than the best set found or the floats it can still reach miss the
// window. Pure function of its arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace orv::buylist {

// One pool of listings of which exactly `count` distinct ones are taken.
struct Group {
  std::vector<double> price;   // per listing
  std::vector<double> weight;  // per listing: its normalised float
  size_t count = 0;
};

struct Selection {
  // Per group, the indexes of the chosen listings, ascending.
  std::vector<std::vector<size_t>> picks;
  double total = 0;       // sum of the chosen prices
  double weight_sum = 0;  // sum of the chosen weights
};

// The cheapest selection whose weight sum lies in [lo, hi]; none when no
// selection does (also when a group holds fewer listings than its count).
// Of several selections at the same least price, the first in the order of
// the search (cheapest listings first) is returned.
std::optional<Selection> cheapest_within(const std::vector<Group>& groups, double lo, double hi);

// The cheapest selection without the window, taking from each group as many
// of its listings as it has up to its count (what a partial set can reach).
Selection cheapest_any(const std::vector<Group>& groups);

// The selection whose weight sum is least (`lowest`) or greatest: the
// nearest a contract comes to a window that every selection misses.
Selection extreme_weight(const std::vector<Group>& groups, bool lowest);

}  // namespace orv::buylist
