// A desktop for tests: records the toasts and the task changes instead of
// showing or scheduling anything, with switches that make each fail.
// Installed for the scope of the object.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/notify/desktop.h"
#include "core/util/errors.h"
#include "core/util/mutex.h"

namespace orv::test {

class FakeDesktop : public notify::Desktop {
 public:
  struct Toast {
    std::string title, message;
  };

  FakeDesktop() : previous_(notify::set_desktop(this)) {}
  ~FakeDesktop() override { notify::set_desktop(previous_); }

  void toast(const std::string& title, const std::string& message) override {
    MutexLock g(mu_);
    if (toast_error) throw NotifyError(*toast_error);
    if (fail_toasts > 0) {
      --fail_toasts;
      throw NotifyError("toast " + std::to_string(toasts_.size() + 1) + " failed");
    }
    toasts_.push_back({title, message});
  }
  void schedule(const std::string& id, double unlock_at) override {
    MutexLock g(mu_);
    log_.push_back("schedule " + id);
    if (schedule_error) throw NotifyError(*schedule_error);
    tasks_[id] = unlock_at;
  }
  void unschedule(const std::string& id) override {
    MutexLock g(mu_);
    log_.push_back("unschedule " + id);
    tasks_.erase(id);
  }
  std::vector<std::string> scheduled() override {
    MutexLock g(mu_);
    log_.push_back("list");
    if (list_error) throw NotifyError(*list_error);
    std::vector<std::string> ids;
    for (const auto& [id, at] : tasks_) ids.push_back(id);
    return ids;
  }
  // A task an earlier run left (not in the log).
  void leave_task(const std::string& id, double unlock_at) {
    MutexLock g(mu_);
    tasks_[id] = unlock_at;
  }

  std::vector<Toast> toasts() const {
    MutexLock g(mu_);
    return toasts_;
  }
  // Entry id -> unlock time of the tasks that exist now.
  std::map<std::string, double> tasks() const {
    MutexLock g(mu_);
    return tasks_;
  }
  // "schedule <id>", "unschedule <id>" and "list", in order.
  std::vector<std::string> log() const {
    MutexLock g(mu_);
    return log_;
  }

  std::optional<std::string> toast_error;  // every toast fails with it
  int fail_toasts = 0;                     // the next N toasts fail
  std::optional<std::string> schedule_error;
  std::optional<std::string> list_error;

 private:
  notify::Desktop* previous_;
  mutable Mutex mu_;  // guards the toasts, the tasks and the log (and fail_toasts' count-down)
  std::vector<Toast> toasts_ GUARDED_BY(mu_);
  std::map<std::string, double> tasks_ GUARDED_BY(mu_);
  std::vector<std::string> log_ GUARDED_BY(mu_);
};

}  // namespace orv::test
