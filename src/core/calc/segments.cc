/*
 * Cuts the normalised float axis from 0 to 1 at the wear-band edges of the skins involved, prices
 * each interval, then finds the profitable run around a contract's own average. float_segments
 * builds the sorted, gapless list, looking prices up on demand and remembering them for the length
 * of one call. apply_safe_window works on that list afterwards: it replaces the current segment's
 * estimated cost and profit with the contract's real ones, and only then compares neighbours.
 */
#include "core/calc/segments.h"

#include "core/util/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orv {

namespace {

// Breakpoints of the normalised axis: every band edge that falls strictly
// inside a skin's float range.
void add_breakpoints(const Skin& s, std::vector<double>& points) {
  // Example: for a skin ranging from 0 to 0.5, the edges 0.07, 0.15, 0.38 and 0.45 become 0.14,
  // 0.3, 0.76 and 0.9, while 1.0 becomes 2 and is dropped. A skin without a range would divide by
  // zero, so it adds nothing.
  double range = s.max_float() - s.min_float();
  if (range <= 0) return;
  for (const WearBand& band : WEARS) {
    for (double b : {band.lower, band.upper}) {
      double n = (b - s.min_float()) / range;
      // Rounding lets the same point reached through different skins compare equal, so std::unique
      // can remove it later instead of leaving a sliver between two near-equal points.
      if (n > 0 && n < 1) points.push_back(round9(n));
    }
  }
}

// A linear list of price ratios keyed by skin, variant and both wears. An empty ratio is stored as
// well, so a failed lookup is not repeated.
struct RatioCache {
  struct Entry {
    const Skin* skin;
    Variant variant;
    int from, to;
    std::optional<double> ratio;
  };
  std::vector<Entry> entries;
};

}  // namespace

double round9(double x) { return round_to(x, 9); }

std::vector<Segment> float_segments(const std::vector<OutcomeRow>& outcomes, const std::vector<InputRow>& inputs,
                                    const PriceView& prices, const SegmentQuery& q) {
  // Both ends are always present, so there is at least one interval even when no skin adds an
  // edge.
  std::vector<double> points{0.0, 1.0};
  std::vector<const Skin*> seen;
  auto add = [&](const Skin* s) {
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) return;  // a repeat adds nothing new
    seen.push_back(s);
    add_breakpoints(*s, points);
  };
  for (const OutcomeRow& o : outcomes) add(o.skin);
  for (const InputRow& in : inputs) add(in.skin);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  const Selector sel = prices.sel();
  // Outcome rows are distinct skins, so (row, wear) is the cache key.
  std::vector<double> values(outcomes.size() * WEAR_COUNT, -1.0);
  RatioCache ratios;
  // A negative entry means "not looked up yet". A missing quote, or one below the minimum volume,
  // is stored as 0: the outcome still counts with its probability but adds no value.
  auto outcome_value = [&](size_t k, int wear) {
    double& v = values[k * WEAR_COUNT + wear];
    if (v < 0) {
      const OutcomeRow& o = outcomes[k];
      auto quote = q.quotes ? q.quotes->sell(*o.skin, wear, q.outcome_variant, q.sell, q.sell_mode)
                            : sel.sell(o.skin->market_name(wear, q.outcome_variant), q.sell, q.sell_mode);
      v = (quote && quote->volume >= q.min_out_volume) ? quote->net : 0.0;
    }
    return v;
  };
  // Dereferences q.buy, so it may be called only when a buy source is set.
  auto price_ratio = [&](const InputRow& in, int to) -> std::optional<double> {
    for (const auto& e : ratios.entries)
      if (e.skin == in.skin && e.variant == in.variant && e.from == in.wear && e.to == to) return e.ratio;
    std::optional<double> ratio;
    auto buy = [&](int wear) {
      return q.quotes ? q.quotes->buy(*in.skin, wear, in.variant, *q.buy)
                      : sel.buy(in.skin->market_name(wear, in.variant), *q.buy);
    };
    auto own = buy(in.wear);
    auto other = buy(to);
    if (own && other && own->price != 0) ratio = other->price / own->price;
    ratios.entries.push_back({in.skin, in.variant, in.wear, to, ratio});
    return ratio;
  };

  std::vector<Segment> segments;
  std::vector<int> prev_out, prev_in, out_w(outcomes.size()), in_w(inputs.size());
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    double a = points[i], b = points[i + 1];
    // Wears change only at the points themselves, so the midpoint stands for the whole interval
    // and stays clear of rounding at its ends.
    double m = (a + b) / 2;
    for (size_t k = 0; k < outcomes.size(); ++k) out_w[k] = wear_index(outcomes[k].skin->denorm(m));
    for (size_t k = 0; k < inputs.size(); ++k) in_w[k] = wear_index(inputs[k].skin->denorm(m));
    // A point that changed no row's wear extends the previous segment, so neighbouring segments
    // differ in at least one wear.
    if (!segments.empty() && out_w == prev_out && in_w == prev_in) {
      segments.back().hi = b;
      continue;
    }
    prev_out = out_w;
    prev_in = in_w;

    Segment seg;
    seg.lo = a;
    seg.hi = b;
    // The given cost survives only when there are no input rows; otherwise the total of the rows
    // replaces it.
    std::optional<double> cost = q.cost;
    if (!inputs.empty()) {
      double total = 0;
      for (size_t k = 0; k < inputs.size() && cost; ++k) {
        const InputRow& in = inputs[k];
        // A price of the user's own, or a wear equal to the row's, is taken as it stands.
        if (in.source == QuoteSource::own || in_w[k] == in.wear) {
          total += in.price;
          continue;
        }
        auto ratio = q.buy ? price_ratio(in, in_w[k]) : std::nullopt;
        // One input that cannot be priced in this wear leaves the whole segment without cost, and
        // so without the profit figures computed below.
        if (!ratio) {
          cost.reset();
          break;
        }
        // Scales the row's price by the quoted difference between wears: a row at 12 with quotes
        // of 10 for its own wear and 15 for the other counts as 18.
        total += in.price * *ratio;
      }
      if (cost) cost = total;
    }
    double ev = 0;
    std::vector<double> vals(outcomes.size());
    for (size_t k = 0; k < outcomes.size(); ++k) {
      vals[k] = outcome_value(k, out_w[k]);
      ev += outcomes[k].prob * vals[k];
    }
    seg.ev = ev;
    seg.cost = cost;
    if (cost) {
      seg.profit = ev - *cost;
      double p = 0;
      // Strictly greater, so an outcome that just breaks even is not counted as a profit.
      for (size_t k = 0; k < outcomes.size(); ++k)
        if (vals[k] > *cost) p += outcomes[k].prob;
      seg.p_profit = p;
    }
    for (size_t k = 0; k < outcomes.size(); ++k) {
      std::string_view code = WEARS[out_w[k]].short_code;
      // Outcomes landing in the same wear share one entry: probabilities 0.3 and 0.2, both in FT,
      // give FT 0.5.
      auto it = std::find_if(seg.wears.begin(), seg.wears.end(), [&](const auto& w) { return w.first == code; });
      if (it == seg.wears.end())
        seg.wears.emplace_back(code, outcomes[k].prob);
      else
        it->second += outcomes[k].prob;
    }
    for (int w : in_w) {
      std::string_view code = WEARS[w].short_code;
      if (std::find(seg.in_wears.begin(), seg.in_wears.end(), code) == seg.in_wears.end()) seg.in_wears.push_back(code);
    }
    std::sort(seg.in_wears.begin(), seg.in_wears.end());
    segments.push_back(std::move(seg));
  }
  return segments;
}

SafeWindow apply_safe_window(std::vector<Segment>& segments, double avg_norm, double cost, double p_profit,
                             std::vector<InputRow>& inputs, const Skin& main_skin) {
  SafeWindow w;
  if (segments.empty()) {
    w.norm_floor = 0.0;
    w.norm_limit = 1.0;
  } else {
    // The search below is half-open, so an average of exactly 1 matches no segment and keeps this
    // default, the last one.
    size_t cur = segments.size() - 1;
    for (size_t i = 0; i < segments.size(); ++i)
      if (segments[i].lo <= avg_norm && avg_norm < segments[i].hi) {
        cur = i;
        break;
      }
    for (size_t i = 0; i < segments.size(); ++i) segments[i].current = i == cur;
    Segment& c = segments[cur];
    // Must come before the profitable() checks, which read the profit set here.
    c.cost = cost;
    c.profit = c.ev - cost;
    c.p_profit = p_profit;
    auto profitable = [&](size_t i) { return segments[i].profit && *segments[i].profit > 0; };
    if (profitable(cur)) {
      // Grows in both directions until a segment has no profit or an unknown one. Profits of -1,
      // 2, 3, unknown, 4 with index 2 current give the run 1 to 2.
      size_t first = cur, last = cur;
      while (first > 0 && profitable(first - 1)) --first;
      while (last + 1 < segments.size() && profitable(last + 1)) ++last;
      w.norm_floor = segments[first].lo;
      w.norm_limit = segments[last].hi;
      w.safe = true;
    } else {
      // Without a profit the window is just the current segment, and safe stays false.
      w.norm_floor = c.lo;
      w.norm_limit = c.hi;
    }
  }
  for (Segment& s : segments) {
    s.f_lo = std::max(main_skin.min_float(), main_skin.denorm(s.lo));
    s.f_hi = std::min(main_skin.max_float(), main_skin.denorm(s.hi));
    // Nothing of the segment is left within the main skin's range.
    s.outside = s.f_lo >= s.f_hi;
  }
  for (InputRow& in : inputs) {
    // The window is shared on the normalised axis, but each row converts it through its own skin's
    // range.
    in.min_float_safe = std::max(in.skin->min_float(), in.skin->denorm(w.norm_floor));
    in.max_float = std::min(in.skin->max_float(), in.skin->denorm(w.norm_limit));
  }
  return w;
}

}  // namespace orv
