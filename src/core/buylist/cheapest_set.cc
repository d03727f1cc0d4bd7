#include "core/buylist/cheapest_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace orv::buylist {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The size of the grid bound's table, in cells of all groups together.
constexpr size_t kTableCells = 2'000'000;

// One group prepared for the search: its listings in ascending price, and
// per start position j and number r what the r cheapest, lightest and
// heaviest listings from j on add up to.
struct Prepared {
  std::vector<size_t> order;   // position -> listing index
  std::vector<double> price;   // by position
  std::vector<double> weight;  // by position
  std::vector<double> prefix;  // prefix[j] = sum of price[0..j)
  size_t count = 0;
  size_t n = 0;
  // light[j * (count + 1) + r]: the r smallest weights among positions j..n-1
  // (infinite when fewer than r remain); heavy likewise with the largest.
  std::vector<double> light, heavy;

  double cheapest(size_t j, size_t r) const { return prefix[j + r] - prefix[j]; }
  double min_weight(size_t j, size_t r) const { return light[j * (count + 1) + r]; }
  double max_weight(size_t j, size_t r) const { return heavy[j * (count + 1) + r]; }
};

Prepared prepare(const Group& g) {
  Prepared p;
  p.n = std::min(g.price.size(), g.weight.size());
  p.count = g.count;
  p.order.resize(p.n);
  std::iota(p.order.begin(), p.order.end(), size_t{0});
  std::stable_sort(p.order.begin(), p.order.end(), [&](size_t a, size_t b) { return g.price[a] < g.price[b]; });
  for (size_t i : p.order) {
    p.price.push_back(g.price[i]);
    p.weight.push_back(g.weight[i]);
  }
  p.prefix.assign(p.n + 1, 0);
  for (size_t j = 0; j < p.n; ++j) p.prefix[j + 1] = p.prefix[j] + p.price[j];
  const size_t width = p.count + 1;
  p.light.assign((p.n + 1) * width, kInf);
  p.heavy.assign((p.n + 1) * width, -kInf);
  std::vector<double> suffix;  // weights of positions j..n-1, ascending
  for (size_t j = p.n + 1; j-- > 0;) {
    if (j < p.n) suffix.insert(std::upper_bound(suffix.begin(), suffix.end(), p.weight[j]), p.weight[j]);
    double lo = 0, hi = 0;
    p.light[j * width] = 0;
    p.heavy[j * width] = 0;
    for (size_t r = 1; r <= p.count && r <= suffix.size(); ++r) {
      lo += suffix[r - 1];
      hi += suffix[suffix.size() - r];
      p.light[j * width + r] = lo;
      p.heavy[j * width + r] = hi;
    }
  }
  return p;
}

class Search {
 public:
  Search(const std::vector<Group>& groups, double lo, double hi) : lo_(lo), hi_(hi) {
    for (const Group& g : groups) prepared_.push_back(prepare(g));
    const size_t G = prepared_.size();
    rest_cost_.assign(G + 1, 0);
    rest_light_.assign(G + 1, 0);
    rest_heavy_.assign(G + 1, 0);
    for (size_t g = G; g-- > 0;) {
      const Prepared& p = prepared_[g];
      if (p.n < p.count) {
        possible_ = false;
        continue;
      }
      rest_cost_[g] = rest_cost_[g + 1] + p.cheapest(0, p.count);
      rest_light_[g] = rest_light_[g + 1] + p.min_weight(0, p.count);
      rest_heavy_[g] = rest_heavy_[g + 1] + p.max_weight(0, p.count);
    }
    chosen_.resize(G);
    if (possible_) build_bounds();
  }

  std::optional<Selection> run() {
    if (!possible_) return std::nullopt;
    if (rest_light_[0] > hi_ || rest_heavy_[0] < lo_) return std::nullopt;
    enter_group(0, 0, 0);
    if (best_cost_ == kInf) return std::nullopt;
    return best_;
  }

 private:
  void enter_group(size_t g, double cost, double weight) {
    if (g == prepared_.size()) {
      if (weight >= lo_ && weight <= hi_ && cost < best_cost_) record(cost, weight);
      return;
    }
    const Prepared& p = prepared_[g];
    if (p.count == 0) {
      chosen_[g].clear();
      enter_group(g + 1, cost, weight);
      return;
    }
    chosen_[g].clear();
    pick(g, 0, p.count, cost, weight);
  }

  // Chooses the remaining r listings of group g from positions j on.
  void pick(size_t g, size_t j, size_t r, double cost, double weight) {
    const Prepared& p = prepared_[g];
    for (size_t k = j; k + r <= p.n; ++k) {
      // The cheapest completion from k on only grows with k: once it cannot
      // beat the best set, no later k can.
      if (cost + completion(g, k, r, weight) >= best_cost_) return;
      const double c = cost + p.price[k], w = weight + p.weight[k];
      // The floats that the rest can still reach.
      if (w + p.min_weight(k + 1, r - 1) + rest_light_[g + 1] > hi_) continue;
      if (w + p.max_weight(k + 1, r - 1) + rest_heavy_[g + 1] < lo_) continue;
      chosen_[g].push_back(k);
      if (r == 1)
        enter_group(g + 1, c, w);
      else
        pick(g, k + 1, r - 1, c, w);
      chosen_[g].pop_back();
    }
  }

  // The grid bound: bound_[g][(k * (count + 1) + r) * (cells_ + 1) + c] is
  // the least cost of taking r listings of group g from position k on and
  // every listing of the later groups, with the sum of the weights rounded
  // down to the grid at most c cells. Any real completion whose weights fit
  // under a capacity x rounds down to at most floor(x / cell) cells, so the
  // bound never exceeds the real least cost: pruning by it is exact.
  void build_bounds() {
    const size_t G = prepared_.size();
    size_t rows = 0;
    for (const Prepared& p : prepared_) rows += (p.n + 1) * (p.count + 1);
    // The grid as fine as a table of about two million cells allows.
    const double span = std::max(hi_, 1e-9);
    cells_ = std::clamp<size_t>(kTableCells / std::max<size_t>(rows, 1), 16, 4096);
    cell_ = span / static_cast<double>(cells_);
    const size_t width = cells_ + 1;
    bound_.assign(G, {});
    std::vector<double> next(width, 0.0);  // the later groups, by capacity
    for (size_t g = G; g-- > 0;) {
      const Prepared& p = prepared_[g];
      const size_t rw = p.count + 1;
      std::vector<double>& t = bound_[g];
      t.assign((p.n + 1) * rw * width, kInf);
      auto at = [&](size_t k, size_t r) { return t.data() + (k * rw + r) * width; };
      for (size_t k = 0; k <= p.n; ++k) std::copy(next.begin(), next.end(), at(k, 0));
      for (size_t k = p.n; k-- > 0;) {
        const double u = std::floor(std::max(p.weight[k], 0.0) / cell_);
        const size_t units = u >= static_cast<double>(width) ? width : static_cast<size_t>(u);
        for (size_t r = 1; r <= p.count; ++r) {
          double* row = at(k, r);
          const double* skip = at(k + 1, r);
          const double* take = at(k + 1, r - 1);
          for (size_t c = 0; c < width; ++c) {
            double best = skip[c];
            if (c >= units && take[c - units] + p.price[k] < best) best = take[c - units] + p.price[k];
            row[c] = best;
          }
        }
      }
      next.assign(at(0, p.count), at(0, p.count) + width);
    }
  }

  // The least cost of completing group g from position k with r listings
  // and every later group, with the weights so far at `weight`.
  double completion(size_t g, size_t k, size_t r, double weight) const {
    const double room = hi_ - weight;
    if (room < 0) return kInf;
    const double c = std::floor(room / cell_);
    const size_t cell = c >= static_cast<double>(cells_) ? cells_ : static_cast<size_t>(c);
    const Prepared& p = prepared_[g];
    return bound_[g][(k * (p.count + 1) + r) * (cells_ + 1) + cell];
  }

  void record(double cost, double weight) {
    best_cost_ = cost;
    best_.total = cost;
    best_.weight_sum = weight;
    best_.picks.assign(prepared_.size(), {});
    for (size_t g = 0; g < prepared_.size(); ++g) {
      for (size_t pos : chosen_[g]) best_.picks[g].push_back(prepared_[g].order[pos]);
      std::sort(best_.picks[g].begin(), best_.picks[g].end());
    }
  }

  double lo_, hi_;
  std::vector<Prepared> prepared_;
  std::vector<double> rest_cost_, rest_light_, rest_heavy_;
  bool possible_ = true;
  std::vector<std::vector<size_t>> chosen_;
  std::vector<std::vector<double>> bound_;
  size_t cells_ = 16;
  double cell_ = 1;
  double best_cost_ = kInf;
  Selection best_;
};

// Per group, the first `take` listings of `order`.
Selection take_first(const std::vector<Group>& groups, const std::vector<std::vector<size_t>>& orders) {
  Selection s;
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<size_t>& order = orders[g];
    std::vector<size_t> picks(order.begin(), order.begin() + std::min(order.size(), groups[g].count));
    for (size_t i : picks) {
      s.total += groups[g].price[i];
      s.weight_sum += groups[g].weight[i];
    }
    std::sort(picks.begin(), picks.end());
    s.picks.push_back(std::move(picks));
  }
  return s;
}

std::vector<size_t> sorted_by(const std::vector<double>& key, size_t n, bool ascending) {
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ascending ? key[a] < key[b] : key[a] > key[b]; });
  return order;
}

}  // namespace

std::optional<Selection> cheapest_within(const std::vector<Group>& groups, double lo, double hi) {
  return Search(groups, lo, hi).run();
}

Selection cheapest_any(const std::vector<Group>& groups) {
  std::vector<std::vector<size_t>> orders;
  for (const Group& g : groups)
    orders.push_back(sorted_by(g.price, std::min(g.price.size(), g.weight.size()), true));
  return take_first(groups, orders);
}

Selection extreme_weight(const std::vector<Group>& groups, bool lowest) {
  std::vector<std::vector<size_t>> orders;
  for (const Group& g : groups)
    orders.push_back(sorted_by(g.weight, std::min(g.price.size(), g.weight.size()), lowest));
  return take_first(groups, orders);
}

}  // namespace orv::buylist
