// The result of evaluating one contract: cost, expected value, chances, the
// float segments with the safe window, and the rows the page shows.
//
// Plain values: the scanner evaluates hundreds of candidates and turns only
// the ones it keeps into JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calc/live_data.h"
#include "core/data/rarity.h"
#include "core/data/skin.h"
#include "core/prices/records.h"
#include "core/util/json.h"

namespace orv {

struct InputRow {
  const Skin* skin = nullptr;
  std::string name;          // market name in the wear of its float and its variant
  std::string skin_name;     // display name
  int wear = 0;              // wear index of the float
  Variant variant = Variant::Normal;
  double flt = 0;
  double price = 0;          // counted in the cost, after premium and fit factors
  QuoteSource source = QuoteSource::market;
  std::string collection;    // display name
  std::optional<InputPremium> premium;
  std::optional<FitRecord> fit;
  std::optional<double> order_price;
  std::optional<BidInfo> bid_info;
  double min_float_safe = 0;
  double max_float = 0;      // highest float inside the safe window
  // This input's floats that keep the average inside the safe window while
  // every other input keeps its float (what one slot may take when the
  // trader holds the rest).
  double hold_min_float = 0;
  double hold_max_float = 0;
};

struct DopplerPhase;

// One phase of an outcome whose finish has phases (Doppler, Gamma Doppler).
struct PhaseRow {
  const DopplerPhase* phase = nullptr;
  double prob = 0;             // the outcome's probability times the phase's odds
  std::optional<double> net;   // the phase's own net price; none where the prices are blind to phases
  double value = 0;            // what the phase is worth as a case: its net, else the outcome's value
};

struct OutcomeRow {
  const Skin* skin = nullptr;
  std::string name;
  std::string skin_name;
  double prob = 0;
  double flt = 0;
  int wear = 0;
  std::optional<SellQuote> quote;
  bool thin = false;
  bool illiquid = false;
  std::optional<SalesEntry> sales;  // the price book's sales history of the name
  std::string collection;
  double value = 0;  // counted in the expected value
  // On a wear edge: the wears the game may give (indexes, ascending), and
  // the value of the worst of them as the expected value would count it.
  // Empty off the edges.
  std::vector<int> edge_wears;
  double edge_worse_value = 0;
  // One row per phase, for a finish with phases; empty otherwise. The
  // outcome's own fields (and the expected value) keep the name's price.
  std::vector<PhaseRow> phases;
  std::optional<double> net() const { return quote ? std::optional<double>(quote->net) : std::nullopt; }
};

struct Segment {
  double lo = 0, hi = 0;
  double ev = 0;
  std::optional<double> cost, profit, p_profit;
  std::vector<std::string_view> in_wears;                     // short codes, sorted
  std::vector<std::pair<std::string_view, double>> wears;     // short code, summed probability
  bool current = false;
  double f_lo = 0, f_hi = 0;
  bool outside = false;
  // Where the segment's wears were read: the middle of its first piece
  // between breakpoints (not part of the record).
  double probe = 0;
  Json to_json() const;
};

struct ContractResult {
  int rarity_in = 0;
  bool stattrak = false;
  bool rare_out = false;
  Source buy = Source::market;
  Source sell = Source::market;
  double cost = 0, ev = 0, profit = 0, roi = 0, p_profit = 0;
  double avg_norm = 0, norm_limit = 1, norm_floor = 0;
  bool safe = false;
  std::vector<Segment> segments;
  std::string main_input;
  bool mixed = false, ladder_used = false, market_float_used = false, premium_used = false;
  std::string sell_mode;
  bool preliminary = false;
  std::vector<std::string> ladder_short;
  std::vector<InputRow> inputs;
  std::vector<OutcomeRow> outputs;
  std::vector<std::string> missing;

  // The record as the page and the stores hold it, fields in their order,
  // with room for `extra` more fields that the caller appends (a scan row's
  // spec) without regrowing the record.
  Json to_json(size_t extra = 0) const;
};

}  // namespace orv
