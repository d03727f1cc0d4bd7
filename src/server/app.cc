#include "server/app.h"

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

RunState::RunState()
    : scan_({{"running", false}, {"progress", 0}, {"error", nullptr}}),
      steam_({{"running", false}, {"done", 0}, {"total", 0}, {"error", nullptr}}),
      verify_({{"running", false}, {"checked", 0}, {"good", 0}, {"target", 0}, {"error", nullptr}, {"seq", 0}}) {}

std::shared_ptr<const Json> RunState::scan_result(const std::string& key) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = scans_.find(key);
  return it == scans_.end() ? nullptr : it->second;
}

void RunState::put_scan_result(const std::string& key, std::shared_ptr<const Json> result) {
  std::lock_guard<std::mutex> g(mu_);
  scans_[key] = std::move(result);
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

Json RunState::scan() const {
  std::lock_guard<std::mutex> g(mu_);
  return scan_;
}
Json RunState::steam() const {
  std::lock_guard<std::mutex> g(mu_);
  return steam_;
}
Json RunState::verify() const {
  std::lock_guard<std::mutex> g(mu_);
  return verify_;
}
void RunState::update_scan(const std::function<void(Json&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(scan_);
}
void RunState::update_steam(const std::function<void(Json&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(steam_);
}
void RunState::update_verify(const std::function<void(Json&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(verify_);
}

AutoState::AutoState()
    : rec_({{"running", false}, {"last_run", nullptr}, {"last_found", nullptr}, {"error", nullptr}, {"stage", nullptr}}) {}

Json AutoState::get() const {
  std::lock_guard<std::mutex> g(mu_);
  return rec_;
}

void AutoState::update(const std::function<void(Json&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(rec_);
}

App::App() = default;
App::~App() = default;

}  // namespace orv::server
