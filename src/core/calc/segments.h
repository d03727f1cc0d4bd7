// Float segments: how a contract's value and cost change as the average
// normalised float of its inputs moves from 0 to 1, and the safe window of
// profitable floats around the contract's own average.
#pragma once

#include <vector>

#include "core/calc/contract_result.h"
#include "core/calc/quote_cache.h"
#include "core/prices/selection.h"

namespace orv {

struct SegmentQuery {
  Source sell = Source::market;
  Variant outcome_variant = Variant::Normal;
  double cost = 0;
  long long min_out_volume = 0;
  std::optional<SellMode> sell_mode;
  std::optional<Source> buy;  // prices the inputs in other wears; none without input rows
  QuoteCache* quotes = nullptr;  // of the same view, when the caller keeps one
  bool wear_lists = true;  // false: the segments' in_wears and wears are left for fill_wear_lists
};

// The segments of the normalised axis inside which no outcome and no input
// changes its wear band, each priced; without the fields of the safe-window step.
std::vector<Segment> float_segments(const std::vector<OutcomeRow>& outcomes, const std::vector<InputRow>& inputs,
                                    const PriceView& prices, const SegmentQuery& q);

// The in_wears and wears of segments float_segments made without them, for
// the same outcome and input rows: the lists it would have made.
void fill_wear_lists(std::vector<Segment>& segments, const std::vector<OutcomeRow>& outcomes,
                     const std::vector<InputRow>& inputs);

struct SafeWindow {
  double norm_floor = 0;
  double norm_limit = 1;
  bool safe = false;
};

// Marks the current segment, gives it the contract's real cost and chances,
// widens it to the profitable run around it and turns that run into float
// bounds for the main input skin (on the segments) and for every input row.
SafeWindow apply_safe_window(std::vector<Segment>& segments, double avg_norm, double cost, double p_profit,
                             std::vector<InputRow>& inputs, const Skin& main_skin);

// For every input row, the floats of that row alone that keep the average
// normalised float inside [norm_floor, norm_limit] while every other input
// stays at its float: hold_min_float and hold_max_float, within the skin's
// own range and always holding the row's own float.
void apply_hold_ranges(std::vector<InputRow>& inputs, double norm_floor, double norm_limit);

// Python's round(x, 9).
double round9(double x);

}  // namespace orv
