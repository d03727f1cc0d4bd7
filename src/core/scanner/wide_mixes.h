// Mixes of three to five collections in one wear pass of the estimate stage:
// which sets of candidates and which splits of the contract's items among
// them are estimated, and in which order.
//
// A split is estimated only when it may beat its cost: every member's
// estimate is bounded from above by its collection's estimate curve over
// the averages the set can reach, so a set or split whose bounds do not
// beat its cost cannot be profitable and is passed over unestimated. The
// bounds never drop a split that the estimate would find profitable, so the
// profitable mixes are exactly those a walk over every split finds.
//
// Header-only: the callbacks are the scanner's inlined lookups.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace orv {

inline constexpr int kMaxMixCollections = 5;
// Sets of four or five are made in a wear pass only while its sets and
// splits of that size number at most this many (passes with few candidates,
// or Covert contracts of five items): where the estimate stage can afford
// them. Sets of three are always made.
inline constexpr double kWideSplitsPerPass = 1e7;

// How many ways there are to choose k of n.
inline double choose_count(int n, int k) {
  if (k < 0 || k > n) return 0;
  double c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// Whether the sets of `size` members among `members` candidates, each with
// every split of n items, are made.
inline bool wide_size_affordable(size_t members, int n, int size) {
  if (size <= 3) return true;
  return choose_count(static_cast<int>(members), size) * choose_count(n - 1, size - 1) <= kWideSplitsPerPass;
}

// What a member's curve tells of it over a range of averages: the most its
// estimate can be there, and whether it is that value all over the range
// (then the member is not asked for its estimate).
struct MixBound {
  double most = 0;  // -infinity: no estimate anywhere in the range
  bool exact = false;
};

// A member's estimate over the averages as the bounds read it: `values[i]`
// all over interval i, which ends at cuts[i] (NaN: no estimate there). A
// member whose curve is not to be trusted (`direct`) has one bound,
// `everywhere`, for every average, and is never exact.
struct MixCurve {
  const double* cuts = nullptr;  // ascending
  size_t cut_count = 0;
  const double* values = nullptr;  // cut_count + 1
  bool direct = false;
  double everywhere = 0;
};

// The first interval that meets [lo, ...] (a cut at exactly lo counts the
// interval it ends).
inline size_t curve_from(const MixCurve& c, double lo) {
  size_t from = static_cast<size_t>(std::upper_bound(c.cuts, c.cuts + c.cut_count, lo) - c.cuts);
  if (from > 0 && c.cuts[from - 1] == lo) --from;
  return from;
}
// The last interval that meets [..., hi].
inline size_t curve_to(const MixCurve& c, double hi) {
  return static_cast<size_t>(std::upper_bound(c.cuts, c.cuts + c.cut_count, hi) - c.cuts);
}
// The bound over [lo, hi], which meets the intervals from..to.
inline MixBound curve_bound(const MixCurve& c, size_t from, size_t to, double lo, double hi) {
  if (c.direct) return {c.everywhere, false};
  double most = -std::numeric_limits<double>::infinity();
  for (size_t i = from; i <= to && i <= c.cut_count; ++i)
    if (!std::isnan(c.values[i])) most = std::max(most, c.values[i]);
  // One interval with no cut in the range (which is wider than a rounding
  // cell on each side): every average there gets that interval's value.
  const bool exact = from == to && !std::isnan(c.values[from]) && (from == 0 || c.cuts[from - 1] < lo) &&
                     (from == c.cut_count || c.cuts[from] > hi);
  return {most, exact};
}
inline MixBound curve_bound(const MixCurve& c, double lo, double hi) {
  if (c.direct) return {c.everywhere, false};
  return curve_bound(c, curve_from(c, lo), curve_to(c, hi), lo, hi);
}

// One candidate input of a wear pass as the mix search sees it.
struct MixMember {
  double price = 0;  // of one item
  double norm = 0;   // its normalised float
};

// What a split must do to be estimated: stay within the budget (0: none)
// and have a key (its estimated return, or its estimated profit) that may
// exceed `floor`.
struct WideLimits {
  double budget = 0;
  bool by_roi = true;
  double floor = -std::numeric_limits<double>::infinity();
  // The sizes of the sets made, from 3 up to 5.
  int min_size = 3, max_size = 3;
};

// A set of members with the items each one takes.
struct WideMix {
  std::array<uint32_t, kMaxMixCollections> member{};  // indexes into the members, ascending
  std::array<uint8_t, kMaxMixCollections> count{};
  uint8_t size = 0;
};

namespace wide_mix_detail {

// How far a split's bound must fall below its cost before the whole set is
// passed over (the set bound sums in another order than the estimate).
constexpr double kSetMargin = 1e-6;
// The averages of a set lie between its members' floats; the estimates
// remember values by 5-decimal cells, so the bounds look a little wider.
constexpr double kRangeMargin = 2e-5;

template <class Curve, class Estimate, class Take>
struct Search {
  Search(const std::vector<MixMember>& members_, int n_, const WideLimits& limits_, Curve& curve_of_,
         Estimate& estimate_, Take& take_)
      : members(members_), n(n_), limits(limits_), curve_of(curve_of_), estimate(estimate_), take(take_) {}

  const std::vector<MixMember>& members;
  const int n;
  const WideLimits limits;
  Curve& curve_of;
  Estimate& estimate;
  Take& take;
  std::vector<double> gain;         // per member: its whole-axis bound per item, less its price
  std::vector<double> gain_suffix;  // the best gain from this index on
  std::vector<MixCurve> curves;     // per member
  // A set's averages run from its lowest member's float to its highest's,
  // widened by kRangeMargin. For each member x that range is the union of
  // the ranges of x with each other member, which all hold x's float, so
  // x's bound over the set is the largest of its bounds over those pairs
  // (and exact when each of them is): per pair of members (x, y), x's bound
  // over the range of the two, [x * members + y].
  std::vector<MixBound> pair_bound;
  WideMix mix;
  std::array<double, kMaxMixCollections> bound{};  // per chosen member, over the set's averages
  std::array<bool, kMaxMixCollections> exact{};
  long long sets = 0, splits = 0;

  // A split may pass the floor only when the sum over its items of
  // (bound / n - factor * price) exceeds `need`: for a return floor f the
  // factor is 1 + f, for a profit floor the need is f (both a little
  // lowered, as the sums here run in another order than the key's).
  double factor = 1, need = 0;

  void prepare() {
    if (std::isfinite(limits.floor)) {
      if (limits.by_roi)
        factor = 1 + std::max(0.0, limits.floor) * (1 - 1e-9);
      else
        need = std::max(0.0, limits.floor) * (1 - 1e-9);
    }
    const size_t count = members.size();
    curves.resize(count);
    std::vector<double> lo_end(count), hi_end(count);
    for (size_t i = 0; i < count; ++i) {
      curves[i] = curve_of(static_cast<uint32_t>(i));
      lo_end[i] = members[i].norm - kRangeMargin;
      hi_end[i] = members[i].norm + kRangeMargin;
    }
    pair_bound.assign(count * count, MixBound{});
    for (size_t x = 0; x < count; ++x) {
      const MixCurve& c = curves[x];
      // Where each member's float, as either end of a range, falls on x's curve.
      std::vector<size_t> from(count), to(count);
      if (!c.direct) {
        for (size_t y = 0; y < count; ++y) {
          from[y] = curve_from(c, lo_end[y]);
          to[y] = curve_to(c, hi_end[y]);
        }
      }
      for (size_t y = 0; y < count; ++y) {
        const size_t low = members[y].norm < members[x].norm ? y : x;
        const size_t high = members[y].norm > members[x].norm ? y : x;
        pair_bound[x * count + y] = curve_bound(c, from[low], to[high], lo_end[low], hi_end[high]);
      }
    }
    gain.resize(count);
    for (size_t i = 0; i < count; ++i)
      gain[i] = curve_bound(curves[i], -kRangeMargin, 1.0 + kRangeMargin).most / n - factor * members[i].price;
    gain_suffix.assign(members.size() + 1, -std::numeric_limits<double>::infinity());
    for (size_t i = members.size(); i-- > 0;) gain_suffix[i] = std::max(gain[i], gain_suffix[i + 1]);
  }

  // The most a set can gain over its cost: every member one item, the rest
  // on the best member.
  static double best_split(double sum, double best, int size, int n) { return sum + (n - size) * best; }

  // Chooses the members from `next` on; `sum`, `best`: the gains so far.
  void choose(size_t next, int size, int m, double sum, double best) {
    if (size == m) {
      finish_set(m);
      return;
    }
    const int left = m - size;
    for (size_t i = next; i + left <= members.size(); ++i) {
      // Even the best members after i cannot lift the set over its cost.
      const double rest = gain_suffix[i];
      if (best_split(sum + left * rest, std::max(best, rest), m, n) < need - kSetMargin) return;
      mix.member[size] = static_cast<uint32_t>(i);
      choose(i + 1, size + 1, m, sum + gain[i], std::max(best, gain[i]));
    }
  }

  void finish_set(int m) {
    const size_t count = members.size();
    double sum = 0, best = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < m; ++i) {
      const uint32_t x = mix.member[i];
      const MixBound* row = &pair_bound[x * count];
      double most = -std::numeric_limits<double>::infinity();
      bool all_exact = true;
      for (int j = 0; j < m; ++j) {
        if (j == i) continue;
        const MixBound& b = row[mix.member[j]];
        most = std::max(most, b.most);
        all_exact = all_exact && b.exact;
      }
      bound[i] = most;
      exact[i] = all_exact;
      const double g = bound[i] / n - factor * members[x].price;
      sum += g;
      best = std::max(best, g);
      if (i + 1 < m) {
        // The members still to bound at their whole-axis gains, which their
        // bounds here never exceed: a set that fails even so fails.
        double reach = sum, top = best;
        for (int j = i + 1; j < m; ++j) {
          reach += gain[mix.member[j]];
          top = std::max(top, gain[mix.member[j]]);
        }
        if (!(best_split(reach, top, m, n) >= need - kSetMargin)) return;
      }
    }
    if (!(best_split(sum, best, m, n) >= need - kSetMargin)) return;
    ++sets;
    mix.size = static_cast<uint8_t>(m);
    split(0, m, n, 0.0, 0.0, 0.0);
  }

  // Gives member `at` from 1 to as many items as leave one for each later
  // one; the cost, the bound and the float sum so far are summed in member
  // order, as the estimate is.
  void split(int at, int m, int left, double cost, double top, double floats) {
    const MixMember& mem = members[mix.member[at]];
    if (at == m - 1) {
      mix.count[at] = static_cast<uint8_t>(left);
      judge(m, cost + left * mem.price, top + left * bound[at], floats + left * mem.norm);
      return;
    }
    for (int k = 1; k <= left - (m - 1 - at); ++k) {
      mix.count[at] = static_cast<uint8_t>(k);
      split(at + 1, m, left - k, cost + k * mem.price, top + k * bound[at], floats + k * mem.norm);
    }
  }

  void judge(int m, double cost, double top, double floats) {
    if (limits.budget > 0 && cost > limits.budget) return;
    // The bound sums in the estimate's order and the key is computed from
    // it as from the estimate, so this never drops a split whose estimate
    // beats its cost or whose key passes the floor.
    const double most = top / n;
    if (!(most > cost)) return;
    if (limits.by_roi ? !(most / cost - 1 > limits.floor) : !(most - cost > limits.floor)) return;
    const double avg = floats / n;
    double est = 0;
    for (int i = 0; i < m; ++i) {
      const double e = exact[i] ? bound[i] : estimate(mix.member[i], avg);
      if (std::isnan(e)) return;
      est += mix.count[i] * e;
    }
    ++splits;
    take(mix, cost, est / n);
  }
};

}  // namespace wide_mix_detail

// For m from limits.min_size to limits.max_size (within 3 to 5), every set of m members in index order and every
// split of the n items with at least one each (the first member's count
// ascending, then the next's): a split over the budget, or one whose bounds
// cannot beat its cost or lift its key over the floor, is passed over; otherwise each member is estimated
// at the split's average, and when every member has an estimate,
// take(mix, cost, estimate) is called. `curve(member)` (a MixCurve, which
// stays valid through the call) bounds the member's estimate over ranges of
// averages; `estimate(member, avg)` is NaN where there is none. Returns the
// number of splits estimated.
template <class Curve, class Estimate, class Take>
long long for_each_wide_mix(const std::vector<MixMember>& members, int n, const WideLimits& limits, Curve&& curve,
                            Estimate&& estimate, Take&& take) {
  wide_mix_detail::Search<std::remove_reference_t<Curve>, std::remove_reference_t<Estimate>,
                          std::remove_reference_t<Take>>
      s(members, n, limits, curve, estimate, take);
  if (members.size() < 3) return 0;
  s.prepare();
  for (int m = std::max(3, limits.min_size); m <= std::min(limits.max_size, kMaxMixCollections); ++m) {
    if (m > n || static_cast<size_t>(m) > members.size()) break;
    if (!wide_size_affordable(members.size(), n, m)) continue;
    s.choose(0, 0, m, 0.0, -std::numeric_limits<double>::infinity());
  }
  return s.splits;
}

}  // namespace orv
