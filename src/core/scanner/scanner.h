// The contract scanner: every collection, rarity, wear and variant, and every
// two-collection mix, estimated from cached per-collection values; the best
// estimates evaluated in full, sorted and thinned out.
//
// The scan reads one pinned view of the price book and never fetches. It
// keeps all its state in the call; the progress callback is its only write
// to shared state.
#pragma once

#include <functional>

#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/prices/selection.h"
#include "core/util/json.h"

namespace orv {

// The scan parameters and their defaults, in their order.
const Json& scan_defaults();

// The caller's parameters merged over the defaults (the caller's keys win;
// keys the defaults do not have pass through).
Json merge_scan_params(const Json& params);

using ScanProgress = std::function<void(double fraction)>;

// Where a scan spent its time, for benchmarks.
struct ScanStats {
  double estimate_seconds = 0;
  double evaluation_seconds = 0;  // the full evaluations of the best estimates
  double output_seconds = 0;      // sorting, thinning out and the result record
  long long combos = 0;
  long long candidates = 0;
  long long evaluations = 0;
};

// The scan result record: results (contract results with their spec),
// candidates, combos, seconds and params (merged, with the overrides of
// "order" buying).
Json scan(const SkinDB& db, const PriceView& prices, const Json& params = Json::object(),
          const ScanProgress& progress = {}, ScanStats* stats = nullptr);
Json scan(const SkinDB& db, const PriceBook& book, const Json& params = Json::object(),
          const ScanProgress& progress = {});

}  // namespace orv
