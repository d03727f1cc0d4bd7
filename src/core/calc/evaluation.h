// Evaluating one contract: whether the game accepts it, what it costs, what
// every outcome is worth after fees, its chances and its safe float window.
//
// The evaluation never fetches: every price comes from a pinned view of the
// price book, and live data (ladders, offer lists, premiums, fits) is
// prepared by the caller. It keeps its state in the call and never changes
// its inputs, so request, scan and verification threads run it at once.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/calc/contract_input.h"
#include "core/calc/contract_result.h"
#include "core/calc/live_data.h"
#include "core/calc/quote_cache.h"
#include "core/data/skin_db.h"
#include "core/prices/selection.h"

namespace orv {

struct EvalOptions {
  Source buy = Source::market;
  Source sell = Source::market;
  long long min_out_volume = 0;
  // The mode of Steam sell prices; none means the price book's own.
  std::optional<SellMode> sell_mode;
  LiveData live;
  // Quotes remembered across evaluations of one price view (the scanner's);
  // none: every quote is asked of the view.
  QuoteCache* quotes = nullptr;
  // False: the rows' texts (market, skin and collection names) and the
  // segments' wear lists are left empty, for a caller that drops most of
  // what it evaluates (the scanner) to fill with fill_texts on the results
  // it keeps. Look-ups still go by the names, and `missing` is filled either
  // way.
  bool texts = true;
};

// Skins' display names read once, by Skin::index(): each read of a skin's
// names takes its lock, which many threads filling results would share.
struct DisplayName {
  bool known = false;
  std::string name, collection;
};
using DisplayNames = std::vector<DisplayName>;

// The rows' market, skin and collection names and the segments' wear lists,
// as evaluate gives them; the display names from `known` where it has the skin.
void fill_texts(ContractResult& r, const DisplayNames* known = nullptr);

// Throws ContractError with the user's message for a contract the game would
// not accept or an input without any price.
ContractResult evaluate(const SkinDB& db, const PriceView& prices, const std::vector<ContractInput>& inputs,
                        const EvalOptions& options);

// With "order" buying, evaluates once more with the buy-order fits of the
// first result and returns the second result; otherwise the first.
ContractResult evaluate_full(const SkinDB& db, const PriceView& prices, const std::vector<ContractInput>& inputs,
                             const EvalOptions& options);

// Per market name of the "steam_order" inputs: the share of fills inside the
// safe window, the cost factor, the quantity to buy and the days it takes.
FitMap order_fits(const PriceView& prices, const ContractResult& first);

// The outcome's float for an average normalised float of the inputs.
inline double output_float(const Skin& outcome, double avg_norm) { return outcome.denorm(avg_norm); }

// null, {"none": true}, or {n7, m7, n30, m30, min30, max30, last_sale}.
Json sales_brief(const PriceView& prices, std::string_view name);
Json sales_brief(const std::optional<SalesEntry>& entry);

}  // namespace orv
