// From a contract to the real listings to buy: the cheapest set of
// Market.CSGO offers and CSFloat listings that fills the contract's slots
// while the average normalised float of the set stays inside the contract's
// current float segment (so every outcome keeps its wear), and the contract
// evaluated at exactly those floats and prices.
//
// Thread safety: runs on the calling thread; the listing requests go through
// the price book's paced and cached fetchers (and see the thread's cancel
// check between names).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/calc/contract_input.h"
#include "core/calc/contract_result.h"
#include "core/calc/evaluation.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/util/json.h"

namespace orv::buylist {

// The most listings asked of CSFloat per name and request.
inline constexpr int LISTINGS_PER_NAME = 50;
// Margin kept from the segment's edges on the normalised axis, so the
// evaluation's own sum lands in the same segment.
inline constexpr double WINDOW_MARGIN = 1e-9;

struct Options {
  EvalOptions eval;               // buy, sell, min_out_volume
  std::optional<double> budget;   // the most the set may cost, USD
  bool substitutes = false;       // any input skin of the slot's collection and rarity
  // Called before each listing request: requests done, requests planned.
  std::function<void(size_t, size_t)> progress;
};

// One real item for sale.
struct Listing {
  std::string market;  // "market" (Market.CSGO) or "csfloat"
  std::string id;
  std::string name;    // market name
  const Skin* skin = nullptr;
  Variant variant = Variant::Normal;
  double flt = 0;
  double norm = 0;
  double price = 0;    // USD
  double read_at = 0;  // when the answer it came in was read
};

// The inputs filled from one pool of listings: one market name, or with
// substitutes every input of one collection and variant.
struct Slot {
  std::string label;   // the market name of its first input
  size_t count = 0;    // inputs it fills
  size_t found = 0;    // usable listings found for it
  std::vector<Listing> pool;
};

struct BuyList {
  // The contract's current segment on the normalised axis.
  double window_lo = 0, window_hi = 1;
  std::vector<Slot> slots;
  // Filled: the chosen listings, slot by slot, cheapest first; otherwise the
  // best partial set (the cheapest listings there are, or the set whose
  // floats come nearest the window).
  std::vector<Listing> chosen;
  double total = 0;
  double avg_norm = 0;        // of the chosen set when it fills every input
  bool filled = false;        // every input has a listing and the window holds
  bool over_budget = false;   // filled, but dearer than the budget
  std::string problem;        // why it is not filled (the user's message), empty when filled
  std::optional<ContractResult> result;  // the contract at the chosen floats and prices
  std::vector<std::string> errors;       // the markets' failures (their messages)
  size_t inputs = 0;                      // the contract's number of inputs

  // The reply form; `open` of a listing is the body /api/open takes to show it.
  Json to_json() const;
};

// Throws ContractError for a contract the game would not accept, and the
// first market's failure when no market could be read at all; a failure of
// one market with listings from the other is kept in `errors`.
BuyList build_buy_list(const SkinDB& db, PriceBook& book, const std::vector<ContractInput>& inputs,
                       const Options& options);

// The choice of listings alone, for held listings: fills `chosen`, `total`,
// `avg_norm`, `filled`, `over_budget` and `problem` of a list whose slots,
// window and inputs are set.
void choose(BuyList& list, const std::optional<double>& budget);

}  // namespace orv::buylist
