// The contract scanner: every collection, rarity, wear and variant, and every
// two-collection mix, estimated from cached per-collection values; the best
// estimates evaluated in full, sorted and thinned out.
//
// The scan reads one pinned view of the price book and never fetches. It
// keeps all its state in the call; the progress is its only write to shared
// state. Its stages run on a pool of worker threads, each with quote caches
// of its own; the result is the same, entry for entry and in order, on any
// number of them.
#pragma once

#include <functional>

#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/prices/selection.h"
#include "core/scanner/scan_params.h"
#include "core/scanner/scan_result.h"
#include "core/util/json.h"
#include "core/util/progress.h"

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
  int threads = 0;  // workers the scan ran on
  // The estimate stage on many workers: the slices of rows it was cut into,
  // and those estimated a second time because an earlier slice had
  // remembered another value for one of their averages.
  long long slices = 0;
  long long slices_again = 0;
};

struct ScanOptions {
  // Told each step of the estimate stage (monotonic, from any worker);
  // asked between steps and batches whether to stop (the scan then throws
  // Cancelled).
  Progress* progress = nullptr;
  ScanStats* stats = nullptr;
  // Workers: 0 for scan_threads() (the machine's cores, ORVN_SCAN_THREADS
  // caps them). The result is the same for any number.
  int threads = 0;
  // The work of one slice of the estimate stage on many workers, in pairs
  // estimated (0: a quarter of each worker's share); tests cut finer.
  double slice_work = 0;
};

// The scan as values.
ScanResult scan_contracts(const SkinDB& db, const PriceView& prices, const ScanParams& params,
                          const ScanOptions& options = {});


// The scan result record (scan_contracts' to_json()): results (contract results with their spec),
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
