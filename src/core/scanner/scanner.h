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
#include "core/scanner/scan_params.h"
#include "core/util/json.h"

namespace orv {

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
// candidates, combos, seconds and params (with the overrides of "order"
// buying).
Json scan(const SkinDB& db, const PriceView& prices, const ScanParams& params, const ScanProgress& progress = {},
          ScanStats* stats = nullptr);
// The same with parameters as the page sends them (ScanParams::from_json:
// throws RequestError for a value it refuses).
Json scan(const SkinDB& db, const PriceView& prices, const Json& params = Json::object(),
          const ScanProgress& progress = {}, ScanStats* stats = nullptr);
Json scan(const SkinDB& db, const PriceBook& book, const ScanParams& params, const ScanProgress& progress = {});

}  // namespace orv
