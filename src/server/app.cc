#include "server/app.h"

#include "core/platform/platform.h"
#include "core/platform/file_manager.h"
#include "core/updater/updater.h"
#include "server/http_server.h"

namespace orv::server {

Json Loading::Snapshot::to_json() const {
  Json j = Json::object();
  j["ready"] = ready;
  j["stage"] = stage;
  j["error"] = error ? Json(*error) : Json();
  j["warnings"] = warnings;
  return j;
}

void Loading::set_stage(const std::string& stage) {
  std::lock_guard<std::mutex> g(mu_);
  s_.stage = stage;
  history_.push_back(stage);
}

void Loading::add_warning(const std::string& warning) {
  std::lock_guard<std::mutex> g(mu_);
  s_.warnings.push_back(warning);
  sources_.emplace_back();
}

void Loading::set_warning(const std::string& source, const std::string& warning) {
  std::lock_guard<std::mutex> g(mu_);
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] != source) continue;
    s_.warnings[i] = warning;
    return;
  }
  s_.warnings.push_back(warning);
  sources_.push_back(source);
}

void Loading::clear_warning(const std::string& source) {
  std::lock_guard<std::mutex> g(mu_);
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] != source) continue;
    s_.warnings.erase(s_.warnings.begin() + static_cast<long>(i));
    sources_.erase(sources_.begin() + static_cast<long>(i));
    return;
  }
}

void Loading::fail(const std::string& message) {
  std::lock_guard<std::mutex> g(mu_);
  s_.error = message;
}

void Loading::set_ready() {
  std::lock_guard<std::mutex> g(mu_);
  s_.ready = true;
  s_.stage = "Готово";
  history_.push_back(s_.stage);
}

bool Loading::ready() const {
  std::lock_guard<std::mutex> g(mu_);
  return s_.ready;
}

Loading::Snapshot Loading::snapshot() const {
  std::lock_guard<std::mutex> g(mu_);
  return s_;
}

std::vector<std::string> Loading::stage_history() const {
  std::lock_guard<std::mutex> g(mu_);
  return history_;
}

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
  Json j = record(14);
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

std::shared_ptr<const Json> RunState::scan_result(const std::string& key) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = scans_.find(key);
  return it == scans_.end() ? nullptr : it->second;
}

void RunState::put_scan_result(const std::string& key, std::shared_ptr<const Json> result) {
  std::lock_guard<std::mutex> g(mu_);
  scans_[key] = std::move(result);
}

bool RunState::replace_scan_result(const std::string& key, const std::shared_ptr<const Json>& expected,
                                   std::shared_ptr<const Json> result) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = scans_.find(key);
  if (it == scans_.end() || it->second != expected) return false;
  it->second = std::move(result);
  return true;
}

void RunState::set_scan_results(std::map<std::string, std::shared_ptr<const Json>> all) {
  std::lock_guard<std::mutex> g(mu_);
  scans_ = std::move(all);
}

std::map<std::string, std::shared_ptr<const Json>> RunState::scan_results() const {
  std::lock_guard<std::mutex> g(mu_);
  return scans_;
}

bool RunState::has_scan_result() const {
  std::lock_guard<std::mutex> g(mu_);
  return !scans_.empty();
}

ScanRun RunState::scan() const {
  std::lock_guard<std::mutex> g(mu_);
  return scan_;
}
SteamCheck RunState::steam() const {
  std::lock_guard<std::mutex> g(mu_);
  return steam_;
}
Verification RunState::verify() const {
  std::lock_guard<std::mutex> g(mu_);
  return verify_;
}
void RunState::update_scan(const std::function<void(ScanRun&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(scan_);
}
void RunState::update_steam(const std::function<void(SteamCheck&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(steam_);
}
void RunState::update_verify(const std::function<void(Verification&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(verify_);
}

AutoRun AutoState::get() const {
  std::lock_guard<std::mutex> g(mu_);
  return rec_;
}

void AutoState::update(const std::function<void(AutoRun&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(rec_);
}

App::App() : open_url(platform::open_browser), show_file(platform::show_in_file_manager) { updater.set(std::make_shared<updater::Updater>()); }
App::~App() = default;

}  // namespace orv::server
