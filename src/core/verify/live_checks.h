// What a re-check of one contract against live data is made of, shared by
// the verification of a scan's results and the Steam check of one contract:
// the market names it fetches, the CSFloat premiums and Market.CSGO float
// lists of its inputs, the buy-order fits, the evaluation with that data,
// and the estimate of the time its live requests take.
//
// Thread safety: every function may be called from any thread; those that
// take a PriceBook& make paced requests on the calling thread (and see its
// cancel check).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/calc/evaluation.h"
#include "core/calc/live_data.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/util/json.h"
#include "core/scanner/workspace.h"

namespace orv {

// The usual answer time of an order-book request and of a listing page,
// for the time estimate.
inline constexpr double DEPTH_ANSWER_SECONDS = 0.7;
inline constexpr double SALES_ANSWER_SECONDS = 1.5;
// How far a safe window may fall short of its wear band and still count as
// the whole band (no premium asked).
inline constexpr double PREMIUM_TOLERANCE = 0.0001;
// How far outside its window an offer's float may lie and still count.
inline constexpr double FLOAT_LIST_TOLERANCE = 1e-09;

// The market name of one input: its skin in the wear of its float and its variant.
const std::string& input_name(const ContractInput& in);
// The distinct market names of the inputs in input order; without those at
// the user's own price when `skip_own`.
std::vector<std::string> input_names(const std::vector<ContractInput>& inputs, bool skip_own);
// The outcome names whose sales histories matter, each once, in order of
// discovery: none for Covert inputs (knives and gloves get no histories);
// otherwise every outcome of every collection of the inputs at the outcome
// float of the inputs' average and the outcome variant.
std::vector<std::string> history_names(const SkinDB& db, const std::vector<ContractInput>& inputs);

// True for the buy sources priced from Steam order books.
bool needs_order_books(Source buy);
// True for the sell sources priced from Steam sales histories.
bool needs_histories(Source sell);

// The book's rouble rate set from the program's rate holder (none without one).
void set_rate(Workspace& app, PriceBook& book);

// CSFloat premiums of the first evaluation's inputs whose safe window is
// narrower than their wear band; none without a CSFloat key. The first
// failure is kept in `errors` and no more names are asked.
struct Premiums {
  PremiumMap map;
  std::vector<std::string> errors;
};
Premiums premiums_for(PriceBook& book, const ContractResult& first);

// Market.CSGO offer prices of the inputs within their float windows,
// ascending; none when not applicable (no key, a buy source other than
// "market" or "best", no inputs). A failed request throws (MarketError).
std::optional<MarketListMap> market_lists_for(Workspace& app, PriceBook& book, const ContractResult& first, Source buy);

// The live data one evaluation takes; the maps live here, the evaluation
// points at them.
struct LiveInputs {
  LadderMap ladders;
  PremiumMap premiums;
  std::optional<MarketListMap> lists;
  FitMap fits;
  // The second evaluation is due: premiums, float lists (an empty map
  // counts) or fits.
  bool any_extra() const { return !premiums.empty() || lists.has_value() || !fits.empty(); }
};
// Evaluates the inputs with the ladders only (`extras` false) or with every
// map of `live`, at the price book as it stands now. Throws ContractError.
ContractResult evaluate_live(const SkinDB& db, const PriceBook& book, const std::vector<ContractInput>& inputs,
                             const EvalOptions& base, const LiveInputs& live, bool extras);

// The names a result row would fetch, in the order the verification asks
// for them: the market names of its inputs as order books (when its buy
// source, "steam" when absent, uses them), then as sales histories its
// history names (when its sell source uses them) followed, for "order"
// buying, by its input names (the fits need their sales). An invalid spec
// needs nothing.
struct Needs {
  std::vector<std::string> order_books;
  std::vector<std::string> histories;
};
Needs needs_for(const SkinDB& db, const Json& row);

// Whole seconds the live requests of the rows from `start` on that are not
// verified yet would take: every distinct name whose cached order book or
// sales history is missing or too old, asked in the run's order, each
// request kind spaced as the price book spaces it (DEPTH_DELAY, SALES_DELAY
// from the previous start of its kind) and taking its usual answer time.
long long verify_eta(const SkinDB& db, const PriceBook& book, const Json& rows, size_t start);

}  // namespace orv
