// The stored scan result a verification rewrites, seen through the run.
//
// A stored result is immutable and replaced whole: every change here copies
// the result as it is stored now, changes the copy and swaps it in, but only
// while the stored result is still the scan the run started from (the same
// object, or a copy of it with the same `saved_at`, such as the renamed one
// a language change puts in its place). Once a new scan has replaced it,
// every change and save is refused, so a run that ends late never writes
// over a newer scan, in memory or in its file.
//
// Thread safety: one run owns one VerifiedResult; the ScanStore it writes to
// may be read and written by other threads at any time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/scanner/scan_result.h"
#include "core/util/json.h"
#include "core/scanner/workspace.h"

namespace orv {

class VerifiedResult {
 public:
  // The result stored under `key` now (none when the scenario has none).
  VerifiedResult(ScanStore& state, std::string key);

  // The result as this run last stored or read it; null when none.
  const std::shared_ptr<const StoredScan>& latest() const { return mine_; }
  // The number of rows of latest() (0 when none) and one of them, read
  // with the catalogue (see read_scan_row), or as its record.
  size_t size() const;
  ScanRow row(size_t i, const SkinDB& db) const;
  Json row_json(size_t i) const;

  // Puts a new row in place of row `index`: the result's `rev` + 1, also
  // the row's `_rev`. False when the stored result is no longer this run's
  // scan (nothing is changed then).
  bool put(size_t index, ScanRow row);
  // Changes top-level fields (verify_incomplete, verify_target); false as above.
  bool update(const std::function<void(Json&)>& change);
  // Writes the stored result to its scenario's file when it is still this
  // run's scan; false when it is not. Throws when the write fails.
  bool save();

 private:
  // The stored result, when it is still this run's scan.
  std::shared_ptr<const StoredScan> current() const;
  // Swaps `next` in for `stored`; false when another writer came first.
  bool publish(const std::shared_ptr<const StoredScan>& stored, std::shared_ptr<const StoredScan> next);

  ScanStore& state_;
  std::string key_;
  std::shared_ptr<const StoredScan> mine_;
  Json saved_at_;  // the scan's identity; null when the result has none
};

}  // namespace orv
