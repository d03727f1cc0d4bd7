// The scan store: the saved scan result of each scenario and the records of
// the long operations on them (the scan run, the Steam check of one
// contract, the verification of a scan's results, the auto-scan run).
//
// Thread safety: every member may be called from any thread. The records
// lock themselves for the few instructions that copy or change them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/scanner/stored_scan.h"
#include "core/util/json.h"
#include "core/util/mutex.h"

namespace orv {

// `scan` of STATE: the scan run.
struct ScanRun {
  bool running = false;
  double progress = 0;  // fraction 0 to 1; keeps its last value after the end
  std::optional<std::string> error;
  Json to_json() const;
};

// `steam` of STATE: the Steam check of one contract.
struct SteamCheck {
  bool running = false;
  long long done = 0;
  long long total = 0;
  std::optional<std::string> error;
  Json to_json() const;
};

// `verify` of STATE: the verification of a scan's results. `seq` is its only
// stop signal: starters and stoppers add 1, a run compares it. `owner` tells
// runs apart: the sequence number of the run that set `running` last, so a
// run that ends after a newer one started leaves the newer one's record alone.
struct Verification {
  bool running = false;
  long long checked = 0;
  long long good = 0;
  long long target = 0;
  std::optional<std::string> error;
  long long seq = 0;
  // What a run sets.
  std::optional<std::string> key;  // the scenario being verified
  bool full = false;
  long long total = 0;
  long long eta = 0;  // whole seconds of live requests left, estimated; 0 when idle
  bool stopped = false;
  long long pruned = 0;
  double cooldown_until = 0;  // a rate-limit pause ends then; 0: none
  bool user_stop = false;
  // The `saved_at` of the result the run verifies (0: none), so the page
  // shows the progress beside that result only, not beside a newer scan.
  double saved_at = 0;
  // What the run is asking for now: "ladder" (an order book), "history" (a
  // sales history), "listings" (CSFloat or Market.CSGO); none between rows.
  std::optional<std::string> phase;
  long long owner = 0;  // internal: the `seq` of the run the record belongs to
  Json to_json() const;  // every field but `owner`
};

// AUTO: the auto-scan run.
struct AutoRun {
  bool running = false;
  std::optional<double> last_run;
  std::optional<long long> last_found;
  std::optional<std::string> error;
  std::optional<std::string> stage;
  Json to_json() const;
};

// STATE: the saved results and the run records of the long operations.
class ScanStore {
 public:
  // Saved scan results by scenario key ("order>steam"). A result is replaced
  // whole; readers hold their own reference to the one they read.
  std::shared_ptr<const StoredScan> scan_result(const std::string& key) const;
  void put_scan_result(const std::string& key, std::shared_ptr<const StoredScan> result);
  // Replaces the result of `key` only when it is still `expected` (the
  // object the caller changed a copy of); false when another writer came
  // first.
  bool replace_scan_result(const std::string& key, const std::shared_ptr<const StoredScan>& expected,
                           std::shared_ptr<const StoredScan> result);
  // Held by a writer of a scenario's file across "is this result still the
  // stored one" and the write, and by the scan across storing its result and
  // writing it, so an older result's file never lands over a newer one's.
  Mutex& file_lock() RETURN_CAPABILITY(file_mu_) { return file_mu_; }
  void set_scan_results(std::map<std::string, std::shared_ptr<const StoredScan>> all);
  std::map<std::string, std::shared_ptr<const StoredScan>> scan_results() const;
  bool has_scan_result() const;

  // Copies of the records `scan`, `steam` and `verify`, and of the listing
  // requests of the buy list being made (`buy_list`: the same fields as
  // `steam`).
  ScanRun scan() const;
  SteamCheck steam() const;
  SteamCheck buy_list() const;
  Verification verify() const;
  // Changes a record under the state's lock.
  void update_scan(const std::function<void(ScanRun&)>& f);
  void update_steam(const std::function<void(SteamCheck&)>& f);
  void update_buy_list(const std::function<void(SteamCheck&)>& f);
  void update_verify(const std::function<void(Verification&)>& f);

 private:
  mutable Mutex mu_;  // guards the results and the three records
  Mutex file_mu_;     // see file_lock()
  std::map<std::string, std::shared_ptr<const StoredScan>> scans_ GUARDED_BY(mu_);
  ScanRun scan_ GUARDED_BY(mu_);
  SteamCheck steam_ GUARDED_BY(mu_);
  SteamCheck buy_list_ GUARDED_BY(mu_);
  Verification verify_ GUARDED_BY(mu_);
};

// AUTO: the auto-scan state.
class AutoState {
 public:
  AutoRun get() const;
  void update(const std::function<void(AutoRun&)>& f);

 private:
  mutable Mutex mu_;  // guards the record
  AutoRun rec_ GUARDED_BY(mu_);
};

}  // namespace orv
