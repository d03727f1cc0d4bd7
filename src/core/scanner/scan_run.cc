#include "core/scanner/scan_run.h"

#include "core/data/skin_db.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_scans.h"
#include "core/platform/memory.h"
#include "core/prices/price_book.h"
#include "core/prices/priced_with.h"
#include "core/scanner/scanner.h"
#include "core/util/errors.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/tasks.h"

namespace orv {

void write_last_scan(const StoredScan& result) {
  write_last_scan_text(result.field("params"), [&](const auto& piece) { result.write_spaced(piece); });
}

bool begin_scan(Workspace& app) {
  MutexLock g(app.lock);
  bool already = false;
  app.state.update_scan([&](ScanRun& s) {
    if (s.running) {
      already = true;
      return;
    }
    s = ScanRun{true, 0, std::nullopt};
  });
  if (already) return false;
  // A running verification sees the new sequence number and stops; one waiting
  // to resume after a rate limit gives up.
  app.state.update_verify([](Verification& v) {
    ++v.seq;
    v.cooldown_until = 0;
  });
  return true;
}

void run_scan(Workspace& app, const ScanParams& params) {
  try {
    auto db = app.db.get();
    auto book = app.prices.get();
    if (!db || !book) throw AppError("Данные ещё загружаются");
    Json priced = priced_with(app.prices.get());
    // Ends within a second once the program stops.
    ProgressFns progress([&app](double f) { app.state.update_scan([f](ScanRun& s) { s.progress = f; }); },
                         [&app] { return app.tasks.stopping(); });
    ScanOptions options;
    options.progress = &progress;
    const PriceView view = book->view();
    ScanResult scanned = scan_contracts(*db, view, params, options);
    // Each row is packed as it leaves the typed result, so the result is
    // never held whole in two forms.
    std::vector<StoredScan::RowPtr> rows;
    rows.reserve(scanned.results.size());
    for (ScanRow& r : scanned.results) {
      rows.push_back(StoredScan::pack_row(r));
      r = ScanRow{};
    }
    Json fields = scanned.fields_json();
    scanned = ScanResult{};
    // A brand-new result gets its first saved_at now; the file write follows
    // once the result is in place, and a failed write leaves it in memory.
    fields["_fresh"] = true;
    stamp_saved_at(fields);
    fields["priced_with"] = std::move(priced);
    std::string key = scan_key(field(fields, "params"));
    auto stored = StoredScan::make(std::move(fields), std::move(rows));
    // A verification still saving the scenario's older result waits for this.
    MutexLock g(app.state.file_lock());
    app.state.put_scan_result(key, stored);
    write_last_scan(*stored);
  } catch (const Cancelled&) {
    // The program is ending: the scenario keeps its previous result.
  } catch (const std::exception& e) {
    log_failure("scan", e);
    std::string message = e.what();
    app.state.update_scan([&](ScanRun& s) { s.error = message; });
  }
  // The workers' share of the scan's memory goes back to the system.
  platform::release_free_memory();
  app.state.update_scan([](ScanRun& s) { s.running = false; });
}

void load_saved_scans(Workspace& app) {
  auto db = app.db.get();
  std::map<std::string, std::shared_ptr<const StoredScan>> scans;
  each_last_scan([&](const std::string& key, Json result) {
    if (db) db->fix_names(result);
    scans[key] = StoredScan::pack(std::move(result));
  });
  app.state.set_scan_results(std::move(scans));
}

}  // namespace orv
