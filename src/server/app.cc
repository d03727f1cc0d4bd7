#include "server/app.h"

#include "core/platform/platform.h"
#include "core/platform/file_manager.h"
#include "core/updater/updater.h"
#include "core/util/mutex.h"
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
  MutexLock g(mu_);
  s_.stage = stage;
  history_.push_back(stage);
}

void Loading::add_warning(const std::string& warning) {
  MutexLock g(mu_);
  s_.warnings.push_back(warning);
  sources_.emplace_back();
}

void Loading::set_warning(const std::string& source, const std::string& warning) {
  MutexLock g(mu_);
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] != source) continue;
    s_.warnings[i] = warning;
    return;
  }
  s_.warnings.push_back(warning);
  sources_.push_back(source);
}

void Loading::clear_warning(const std::string& source) {
  MutexLock g(mu_);
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] != source) continue;
    s_.warnings.erase(s_.warnings.begin() + static_cast<long>(i));
    sources_.erase(sources_.begin() + static_cast<long>(i));
    return;
  }
}

void Loading::fail(const std::string& message) {
  MutexLock g(mu_);
  s_.error = message;
}

void Loading::set_ready() {
  MutexLock g(mu_);
  s_.ready = true;
  s_.stage = "Готово";
  history_.push_back(s_.stage);
}

bool Loading::ready() const {
  MutexLock g(mu_);
  return s_.ready;
}

Loading::Snapshot Loading::snapshot() const {
  MutexLock g(mu_);
  return s_;
}

std::vector<std::string> Loading::stage_history() const {
  MutexLock g(mu_);
  return history_;
}

App::App() : open_url(platform::open_browser), show_file(platform::show_in_file_manager) { updater.set(std::make_shared<updater::Updater>()); }
App::~App() {
  // The local API first (its handlers use every record), then the tasks,
  // while the records they use still stand.
  http.reset();
  tasks.stop_and_join(5.0);
}

}  // namespace orv::server
