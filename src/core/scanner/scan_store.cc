#include "core/scanner/scan_store.h"
#include "core/util/mutex.h"

namespace orv {

namespace {
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }
}  // namespace

Json ScanRun::to_json() const {
  Json j = record(3);
  put(j, "running", running);
  put(j, "progress", progress);
  put(j, "error", opt(error));
  return j;
}

Json SteamCheck::to_json() const {
  Json j = record(4);
  put(j, "running", running);
  put(j, "done", done);
  put(j, "total", total);
  put(j, "error", opt(error));
  return j;
}

Json Verification::to_json() const {
  Json j = record(16);
  put(j, "running", running);
  put(j, "checked", checked);
  put(j, "good", good);
  put(j, "target", target);
  put(j, "error", opt(error));
  put(j, "seq", seq);
  put(j, "key", opt(key));
  put(j, "full", full);
  put(j, "total", total);
  put(j, "eta", eta);
  put(j, "stopped", stopped);
  put(j, "pruned", pruned);
  put(j, "cooldown_until", cooldown_until);
  put(j, "user_stop", user_stop);
  put(j, "saved_at", saved_at > 0 ? Json(saved_at) : Json());
  put(j, "phase", opt(phase));
  return j;
}

Json AutoRun::to_json() const {
  Json j = record(5);
  put(j, "running", running);
  put(j, "last_run", last_run ? Json(*last_run) : Json());
  put(j, "last_found", last_found ? Json(*last_found) : Json());
  put(j, "error", opt(error));
  put(j, "stage", opt(stage));
  return j;
}

std::shared_ptr<const StoredScan> ScanStore::scan_result(const std::string& key) const {
  MutexLock g(mu_);
  auto it = scans_.find(key);
  return it == scans_.end() ? nullptr : it->second;
}

void ScanStore::put_scan_result(const std::string& key, std::shared_ptr<const StoredScan> result) {
  MutexLock g(mu_);
  scans_[key] = std::move(result);
}

bool ScanStore::replace_scan_result(const std::string& key, const std::shared_ptr<const StoredScan>& expected,
                                   std::shared_ptr<const StoredScan> result) {
  MutexLock g(mu_);
  auto it = scans_.find(key);
  if (it == scans_.end() || it->second != expected) return false;
  it->second = std::move(result);
  return true;
}

void ScanStore::set_scan_results(std::map<std::string, std::shared_ptr<const StoredScan>> all) {
  MutexLock g(mu_);
  scans_ = std::move(all);
}

std::map<std::string, std::shared_ptr<const StoredScan>> ScanStore::scan_results() const {
  MutexLock g(mu_);
  return scans_;
}

bool ScanStore::has_scan_result() const {
  MutexLock g(mu_);
  return !scans_.empty();
}

ScanRun ScanStore::scan() const {
  MutexLock g(mu_);
  return scan_;
}
SteamCheck ScanStore::steam() const {
  MutexLock g(mu_);
  return steam_;
}
SteamCheck ScanStore::buy_list() const {
  MutexLock g(mu_);
  return buy_list_;
}
Verification ScanStore::verify() const {
  MutexLock g(mu_);
  return verify_;
}
void ScanStore::update_scan(const std::function<void(ScanRun&)>& f) {
  MutexLock g(mu_);
  f(scan_);
}
void ScanStore::update_steam(const std::function<void(SteamCheck&)>& f) {
  MutexLock g(mu_);
  f(steam_);
}
void ScanStore::update_buy_list(const std::function<void(SteamCheck&)>& f) {
  MutexLock g(mu_);
  f(buy_list_);
}
void ScanStore::update_verify(const std::function<void(Verification&)>& f) {
  MutexLock g(mu_);
  f(verify_);
}

AutoRun AutoState::get() const {
  MutexLock g(mu_);
  return rec_;
}

void AutoState::update(const std::function<void(AutoRun&)>& f) {
  MutexLock g(mu_);
  f(rec_);
}

}  // namespace orv
