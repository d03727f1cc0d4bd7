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
// Those of the outcome names whose sales history can change a row: a
// history prices a Steam sale only against a Steam listing of the name (a
// live one or the Skinstrack list's); without one the sale is priced from
// the bulk feed whatever the history says, and the history bound cannot
// settle the row either, so its request would only cost a paced wait.
std::vector<std::string> useful_histories(const PriceBook& book, std::vector<std::string> names);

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
  PhaseListingMap phases;  // CSFloat listings of the outcomes with phases
  // The second evaluation is due: premiums, float lists (an empty map
  // counts), fits or phase listings.
  bool any_extra() const { return !premiums.empty() || lists.has_value() || !fits.empty() || !phases.empty(); }
};

// CSFloat listings with their paint indexes of every outcome whose finish
// has phases, when a CSFloat key is set; a failed request ends the fetches
// with its message (the phases then keep the name's price).
struct PhaseListings {
  PhaseListingMap map;
  std::vector<std::string> errors;
};
PhaseListings phase_listings_for(PriceBook& book, const ContractResult& first);
// Evaluates the inputs with the ladders only (`extras` false) or with every
// map of `live`, at the price book as it stands now. Throws ContractError.
ContractResult evaluate_live(const SkinDB& db, const PriceBook& book, const std::vector<ContractInput>& inputs,
                             const EvalOptions& base, const LiveInputs& live, bool extras);

// The names a result row would fetch, in the order the verification asks
// for them: the market names of its inputs as order books (when its buy
// source, "steam" when absent, uses them), then as sales histories its
// useful history names (when its sell source uses them) followed, for
// "order" buying, by its input names (the fits need their sales). An
// invalid spec needs nothing.
struct Needs {
  std::vector<std::string> order_books;
  std::vector<std::string> histories;
};
Needs needs_for(const SkinDB& db, const PriceBook& book, const Json& row);

// Where a run stands, for its estimate: a limited run (target > 0) ends
// once it has `target` good rows, after `max_checks` rows or after
// `time_limit` seconds; a full one (target 0) after every row.
struct EtaGoal {
  long long target = 0;
  long long checked = 0, good = 0;  // rows counted before `start`
  double elapsed = 0;               // seconds since the run began
  long long max_checks = 60;
  double time_limit = 360;
};

// The share of the rows still to check that will turn out good, for rows
// the scan found profitable: at first most of them (a prior of 0.95 worth
// four rows), then what the run's own count says (`good` of `checked`)
// within a few rows. Rows the scan found unprofitable are taken as good at
// a tenth of it.
double expected_good_share(long long checked, long long good);

// Whole seconds until the run ends: the live requests of the rows from
// `start` on that are not verified yet, row by row in the run's order, each
// distinct name whose cached order book or useful sales history is missing
// or too old asked once, each request kind spaced as the price book spaces
// it (DEPTH_DELAY, SALES_DELAY from the previous start of its kind) and
// taking its usual answer time. A limited run stops the walk where the rows
// counted so far, verified ones as they stand and the others at the
// expected share, reach the target, or where its budget ends.
long long verify_eta(const SkinDB& db, const PriceBook& book, const Json& rows, size_t start,
                     const EtaGoal& goal = {});
// A row with only the fields verify_eta reads (profit, verified,
// verified_partial, too_slow, spec, buy, sell): a run keeps these of its
// rows, so each estimate reads no stored row.
Json eta_row(const Json& row);

}  // namespace orv
