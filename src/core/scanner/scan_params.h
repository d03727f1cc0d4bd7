// The parameters of a scan: one value type with its defaults, read from what
// the page sends and written into the scan result and the status route.
#pragma once

#include <string>
#include <string_view>

#include "core/prices/records.h"
#include "core/util/json.h"

namespace orv {

struct ScanParams {
  Source buy = Source::market;    // "market", "steam", "best" or "order"
  Source sell = Source::market;   // "market", "steam" or "best"
  double budget = 0;              // largest contract cost in USD; 0: no limit
  long long min_volume = 3;       // smallest buy volume of an input
  long long min_out_volume = 5;   // smallest sell volume at which an outcome counts
  double float_pos = 0.85;        // where in its usable float interval an input is taken
  bool stattrak = true;
  bool souvenir = false;
  bool mix = true;                // two-collection mixes too
  // The most collections one mix draws from: 2 (pairs only), up to 5. Mixes
  // of three or more collections are searched only when `mix` is true.
  long long mix_max = 2;
  double min_p_profit = 0.0;      // smallest probability of profit kept
  std::string sort = "roi";       // "roi", "profit", "p_profit" or "stable"
  long long limit = 300;          // results returned
  long long order_min_lots = 150; // with "order" buying, the least min_volume
  double order_max_days = 3;      // with "order" buying, the most days an order may take to fill
  bool all_variants = false;      // lifts the limit of five results per main input

  // The largest `limit`: a result the page can still show and a reader can
  // still receive quickly.
  static constexpr long long kMaxLimit = 3000;

  // What was sent, over the defaults. Only the keys above are kept; a value
  // of the wrong kind or outside its range is refused with a RequestError
  // naming the field (nothing is clamped or guessed).
  static ScanParams from_json(const Json& sent);
  // Every key in the order above; `mix_max` only when above 2 and
  // `all_variants` only when true.
  Json to_json() const;
  // The overrides of "order" buying: buy orders fill in the middle of a
  // wear and need a deep market, so float_pos is 0.5 and min_volume at least
  // order_min_lots.
  ScanParams with_scenario_overrides() const;
  // The scenario key, "<buy>><sell>".
  std::string key() const;
};

// The defaults as JSON, for the page's scan form (the status route).
const Json& scan_defaults();

}  // namespace orv
