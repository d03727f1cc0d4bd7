// Live data a re-check passes to the evaluation, each keyed by market name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/prices/records.h"
#include "core/prices/tables.h"
#include "core/util/json.h"

namespace orv {

// The float premium of buying a name within the safe window.
struct InputPremium {
  std::optional<double> factor;  // 1.0 or more; none when unknown
  Json record;                   // shown as the input row's `premium`
};

// How well the user's buy orders for one name fill with usable floats.
struct FitRecord {
  double p = 1;       // share of fills whose float lies in the safe window
  double factor = 1;  // multiplier of the order price per usable input
  double lo = 0, hi = 0;
  long long count = 0;    // inputs of this name
  long long buy_qty = 0;  // items to buy to get `count` usable ones
  bool has_sales = false; // per_day and days are present
  double per_day = 0;
  std::optional<double> days;
  Json to_json() const;
};

// One CSFloat listing of a name whose finish has phases: the paint index
// that names its phase and its price in USD.
struct PhaseListing {
  int paint_index = 0;
  double price = 0;
};

using LadderMap = ByName<std::vector<LadderPoint>>;
using PhaseListingMap = ByName<std::vector<PhaseListing>>;
using MarketListMap = ByName<std::vector<double>>;
using PremiumMap = ByName<InputPremium>;
using FitMap = ByName<FitRecord>;

struct LiveData {
  const LadderMap* ladders = nullptr;          // Steam sell-order ladders
  const MarketListMap* market_lists = nullptr; // Market.CSGO offers in the window; null: not fetched
  const PremiumMap* premiums = nullptr;
  const FitMap* fits = nullptr;
  // Listings of outcome names with phases (CSFloat's carry the paint index).
  const PhaseListingMap* phase_listings = nullptr;
};

}  // namespace orv
