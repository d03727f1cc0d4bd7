#include "core/calc/segments.h"

#include "core/calc/float32.h"
#include "core/util/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orv {

namespace {

constexpr double kSameEdge = 1e-12;

// Breakpoints of the normalised axis: every band edge that falls strictly
// inside a skin's float range, as the first position whose float reaches the
// edge. The skin's float rises with the position, so an average at or above
// the breakpoint gives an outcome at or above the edge and one below it an
// outcome below: segments and outcome rows agree exactly.
void add_breakpoints(const Skin& s, std::vector<double>& points) {
  double range = s.max_float() - s.min_float();
  if (range <= 0) return;
  for (const WearBand& band : WEARS) {
    for (double b : {band.lower, band.upper}) {
      double n = (b - s.min_float()) / range;
      if (!(n > 0 && n < 1)) continue;
      while (s.denorm(n) < b) n = std::nextafter(n, 2.0);
      for (double below = std::nextafter(n, -1.0); below > 0 && s.denorm(below) >= b;
           below = std::nextafter(n, -1.0))
        n = below;
      if (n > 0 && n < 1) points.push_back(n);
    }
  }
}

// Every breakpoint of the contract, sorted, each once: 0, 1 and the band
// edges inside the outcome and input skins' ranges.
void segment_breakpoints(const std::vector<OutcomeRow>& outcomes, const std::vector<InputRow>& inputs,
                         std::vector<double>& points, std::vector<const Skin*>& seen) {
  points.assign({0.0, 1.0});
  seen.clear();
  auto add = [&](const Skin* s) {
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) return;  // a repeat adds nothing new
    seen.push_back(s);
    add_breakpoints(*s, points);
  };
  for (const OutcomeRow& o : outcomes) add(o.skin);
  for (const InputRow& in : inputs) add(in.skin);
  std::sort(points.begin(), points.end());
  // One edge computed from two skins (0.15 of a 0.1-0.6 skin and 0.07 of a
  // 0-0.7 skin both sit at 0.1) may differ in its last bits: breakpoints
  // closer than kSameEdge are one, at the first of them.
  points.erase(std::unique(points.begin(), points.end(), [](double a, double b) { return b - a < kSameEdge; }),
               points.end());
}

// The wears of every outcome and every input when the average sits at one
// normalised position (every input taken to sit there too).
struct WearsAt {
  std::vector<int> outcomes, inputs;
  bool operator==(const WearsAt&) const = default;
};

void wears_at(double m, const std::vector<OutcomeRow>& outcomes, const std::vector<InputRow>& inputs, WearsAt& w) {
  w.outcomes.resize(outcomes.size());
  w.inputs.resize(inputs.size());
  for (size_t k = 0; k < outcomes.size(); ++k) w.outcomes[k] = wear_index(outcomes[k].skin->denorm(m));
  for (size_t k = 0; k < inputs.size(); ++k)
    w.inputs[k] = k > 0 && inputs[k].skin == inputs[k - 1].skin ? w.inputs[k - 1]
                                                                : wear_index(inputs[k].skin->denorm(m));
}

// What one call of float_segments works in, kept by each thread between
// calls so that a scan's thousands of evaluations do not allocate it anew.
struct Scratch {
  std::vector<double> points;
  std::vector<const Skin*> seen;
  WearsAt w, prev;
  std::vector<double> vals;
};

// Prices segments, remembering for the whole call the value of every
// outcome in every wear and the price ratio of every input between wears.
class SegmentPricer {
 public:
  SegmentPricer(const std::vector<OutcomeRow>& outcomes, const std::vector<InputRow>& inputs, const PriceView& prices,
                const SegmentQuery& q, std::vector<double>& vals)
      : outcomes_(outcomes), inputs_(inputs), sel_(prices.sel()), q_(q), vals_(vals) {
    for (size_t k = 0; k < values_.size() && k < outcomes.size() * WEAR_COUNT; ++k) values_[k] = -1.0;
    if (outcomes.size() * WEAR_COUNT > values_.size()) more_values_.assign(outcomes.size() * WEAR_COUNT, -1.0);
  }

  // The priced segment [a, b) for the wears met inside it.
  Segment price(double a, double b, const WearsAt& w) {
    Segment seg;
    seg.lo = a;
    seg.hi = b;
    std::optional<double> cost = input_cost(w.inputs);
    double ev = 0;
    std::vector<double>& vals = vals_;
    vals.resize(outcomes_.size());
    for (size_t k = 0; k < outcomes_.size(); ++k) {
      vals[k] = outcome_value(k, w.outcomes[k]);
      ev += outcomes_[k].prob * vals[k];
    }
    seg.ev = ev;
    seg.cost = cost;
    if (cost) {
      seg.profit = ev - *cost;
      double p = 0;
      for (size_t k = 0; k < outcomes_.size(); ++k)
        if (vals[k] > *cost) p += outcomes_[k].prob;
      seg.p_profit = p;
    }
    return seg;
  }

 private:
  // Net sell value of outcome k in one wear; 0 without a quote or below the
  // smallest volume that counts. Outcome rows are distinct skins, so (row,
  // wear) is the cache key.
  double outcome_value(size_t k, int wear) {
    double& v = more_values_.empty() ? values_[k * WEAR_COUNT + wear] : more_values_[k * WEAR_COUNT + wear];
    if (v < 0) {
      const OutcomeRow& o = outcomes_[k];
      auto quote = q_.quotes ? q_.quotes->sell(*o.skin, wear, q_.outcome_variant, q_.sell, q_.sell_mode)
                             : sel_.sell(o.skin->market_name(wear, q_.outcome_variant), q_.sell, q_.sell_mode);
      v = (quote && quote->volume >= q_.min_out_volume) ? quote->net : 0.0;
    }
    return v;
  }

  // Buy price of the input's name in wear `to` over its price in its own wear.
  std::optional<double> price_ratio(const InputRow& in, int to) {
    for (const auto& e : ratios_)
      if (e.skin == in.skin && e.variant == in.variant && e.from == in.wear && e.to == to) return e.ratio;
    std::optional<double> ratio;
    auto buy = [&](int wear) {
      return q_.quotes ? q_.quotes->buy(*in.skin, wear, in.variant, *q_.buy)
                       : sel_.buy(in.skin->market_name(wear, in.variant), *q_.buy);
    };
    auto own = buy(in.wear);
    auto other = buy(to);
    if (own && other && own->price != 0) ratio = other->price / own->price;
    ratios_.push_back({in.skin, in.variant, in.wear, to, ratio});
    return ratio;
  }

  // The inputs' cost in the segment's wears: own prices and inputs in their
  // own wear as they are, others by the price ratio; none when some input has
  // no price in its segment wear. Without input rows, the contract's cost.
  std::optional<double> input_cost(const std::vector<int>& in_w) {
    if (inputs_.empty()) return q_.cost;
    double total = 0;
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const InputRow& in = inputs_[k];
      if (in.source == QuoteSource::own || in_w[k] == in.wear) {
        total += in.price;
        continue;
      }
      auto ratio = q_.buy ? price_ratio(in, in_w[k]) : std::nullopt;
      if (!ratio) return std::nullopt;
      total += in.price * *ratio;
    }
    return total;
  }

  struct Ratio {
    const Skin* skin;
    Variant variant;
    int from, to;
    std::optional<double> ratio;
  };

  const std::vector<OutcomeRow>& outcomes_;
  const std::vector<InputRow>& inputs_;
  const Selector sel_;
  const SegmentQuery& q_;
  std::vector<double>& vals_;
  // The outcome values by (row, wear), -1 until asked: in place for the
  // outcome counts contracts have, else in more_values_.
  std::array<double, 32 * WEAR_COUNT> values_;
  std::vector<double> more_values_;
  std::vector<Ratio> ratios_;
};

// The segment's wear lists: summed probability per outcome wear in order of
// first appearance, and the distinct input wears sorted.
void list_wears(Segment& seg, const WearsAt& w, const std::vector<OutcomeRow>& outcomes) {
  std::pair<std::string_view, double> wears[WEAR_COUNT];
  size_t n = 0;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    std::string_view code = WEARS[w.outcomes[k]].short_code;
    auto it = std::find_if(wears, wears + n, [&](const auto& x) { return x.first == code; });
    if (it == wears + n)
      wears[n++] = {code, outcomes[k].prob};
    else
      it->second += outcomes[k].prob;
  }
  seg.wears.assign(wears, wears + n);
  std::string_view in_wears[WEAR_COUNT];
  size_t m = 0;
  for (int wi : w.inputs) {
    std::string_view code = WEARS[wi].short_code;
    if (std::find(in_wears, in_wears + m, code) == in_wears + m) in_wears[m++] = code;
  }
  for (size_t i = 1; i < m; ++i)  // sorted; at most WEAR_COUNT codes
    for (size_t j = i; j > 0 && in_wears[j] < in_wears[j - 1]; --j) std::swap(in_wears[j], in_wears[j - 1]);
  seg.in_wears.assign(in_wears, in_wears + m);
}

}  // namespace

double round9(double x) { return round_to(x, 9); }

std::vector<Segment> float_segments(const std::vector<OutcomeRow>& outcomes, const std::vector<InputRow>& inputs,
                                    const PriceView& prices, const SegmentQuery& q) {
  thread_local Scratch scratch;
  Scratch& t = scratch;
  segment_breakpoints(outcomes, inputs, t.points, t.seen);
  SegmentPricer pricer(outcomes, inputs, prices, q, t.vals);
  std::vector<Segment> segments;
  segments.reserve(t.points.size() - 1);
  for (size_t i = 0; i + 1 < t.points.size(); ++i) {
    double a = t.points[i], b = t.points[i + 1];
    wears_at((a + b) / 2, outcomes, inputs, t.w);
    // Neighbours with the same wears everywhere are one segment.
    if (!segments.empty() && t.w == t.prev) {
      segments.back().hi = b;
      continue;
    }
    Segment seg = pricer.price(a, b, t.w);
    seg.probe = (a + b) / 2;
    if (q.wear_lists) list_wears(seg, t.w, outcomes);
    segments.push_back(std::move(seg));
    std::swap(t.prev, t.w);
  }
  return segments;
}

void fill_wear_lists(std::vector<Segment>& segments, const std::vector<OutcomeRow>& outcomes,
                     const std::vector<InputRow>& inputs) {
  thread_local WearsAt w;
  for (Segment& seg : segments) {
    wears_at(seg.probe, outcomes, inputs, w);
    seg.wears.clear();
    seg.in_wears.clear();
    list_wears(seg, w, outcomes);
  }
}

SafeWindow apply_safe_window(std::vector<Segment>& segments, double avg_norm, double cost, double p_profit,
                             std::vector<InputRow>& inputs, const Skin& main_skin) {
  SafeWindow w;
  if (segments.empty()) {
    w.norm_floor = 0.0;
    w.norm_limit = 1.0;
  } else {
    size_t cur = segments.size() - 1;
    for (size_t i = 0; i < segments.size(); ++i)
      if (segments[i].lo <= avg_norm && avg_norm < segments[i].hi) {
        cur = i;
        break;
      }
    for (size_t i = 0; i < segments.size(); ++i) segments[i].current = i == cur;
    Segment& c = segments[cur];
    c.cost = cost;
    c.profit = c.ev - cost;
    c.p_profit = p_profit;
    auto profitable = [&](size_t i) { return segments[i].profit && *segments[i].profit > 0; };
    if (profitable(cur)) {
      size_t first = cur, last = cur;
      while (first > 0 && profitable(first - 1)) --first;
      while (last + 1 < segments.size() && profitable(last + 1)) ++last;
      w.norm_floor = segments[first].lo;
      w.norm_limit = segments[last].hi;
      w.safe = true;
    } else {
      w.norm_floor = c.lo;
      w.norm_limit = c.hi;
    }
  }
  // Float bounds are floats an item can have: the first 32-bit float at or
  // above a lower bound, the last at or below an upper one.
  for (Segment& s : segments) {
    s.f_lo = float32_at_or_above(std::max(main_skin.min_float(), main_skin.denorm(s.lo)));
    s.f_hi = float32_at_or_below(std::min(main_skin.max_float(), main_skin.denorm(s.hi)));
    s.outside = s.f_lo >= s.f_hi;
  }
  for (InputRow& in : inputs) {
    in.min_float_safe = float32_at_or_above(std::max(in.skin->min_float(), in.skin->denorm(w.norm_floor)));
    in.max_float = float32_at_or_below(std::min(in.skin->max_float(), in.skin->denorm(w.norm_limit)));
  }
  return w;
}

}  // namespace orv
