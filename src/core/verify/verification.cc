#include "core/verify/verification.h"

#include "core/prices/pacing.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/tasks.h"
#include "core/verify/verify_run.h"

namespace orv {

namespace {

constexpr double kStopPoll = 0.2;
// The word of the rate-limit messages of Steam and Market.CSGO.
constexpr const char* kRateLimitWord = "ограничил";

}  // namespace

// --- starting and stopping ---

long long begin_verification(Workspace& app, const std::string& key) {
  MutexLock g(app.lock);
  long long seq = 0;
  app.state.update_verify([&](Verification& v) {
    seq = ++v.seq;
    v.running = true;
    v.cooldown_until = 0;
    v.key = key;
    v.owner = seq;
    v.user_stop = false;  // a stop pressed earlier belonged to an earlier run
  });
  return seq;
}

void stop_verification_and_wait(Workspace& app, double timeout) {
  app.state.update_verify([](Verification& v) {
    ++v.seq;
    v.cooldown_until = 0;
  });
  const double end = clock().now() + timeout;
  while (app.state.verify().running && clock().now() < end) clock().sleep(kStopPoll);
}

void stop_verification(Workspace& app) {
  app.state.update_verify([](Verification& v) {
    v.user_stop = true;
    ++v.seq;
    v.cooldown_until = 0;
  });
}

void start_verification(Workspace& app, const std::string& key, long long target) {
  stop_verification_and_wait(app);
  long long seq = begin_verification(app, key);
  if (!app.tasks.start("verification", [&app, seq, key, target] { verify_top(app, seq, key, target); })) {
    app.state.update_verify([seq](Verification& v) {
      if (v.owner == seq) v.running = false;
    });
    throw RouteError(503, "Программа закрывается");
  }
}

void run_verification(Workspace& app, const std::string& key, long long target) {
  stop_verification_and_wait(app);
  verify_top(app, begin_verification(app, key), key, target);
}

void resume_later(Workspace& app, long long seq, long long target, const std::string& key) {
  for (;;) {
    Verification v = app.state.verify();
    if (v.seq != seq) return;
    if (clock().now() >= v.cooldown_until) break;
    if (!app.tasks.wait(1)) return;
  }
  {
    MutexLock g(app.lock);
    bool go = false;
    app.state.update_verify([&](Verification& v) {
      if (v.seq != seq || v.running || v.cooldown_until == 0) return;
      v.running = true;
      v.cooldown_until = 0;
      v.owner = seq;
      go = true;
    });
    if (!go) return;
  }
  verify_top(app, seq, key, target);
}

void verify_top(Workspace& app, long long own, const std::string& key, long long target, VerifyBudget budget) {
  VerifyRun(app, own, key, target, budget).run();
}

// --- the run ---

VerifyRun::VerifyRun(Workspace& app, long long own, std::string key, long long target, VerifyBudget budget)
    : app_(app),
      db_(app.db.get()),
      book_(app.prices.get()),
      own_(own),
      key_(std::move(key)),
      target_(target),
      full_(target == 0),
      budget_(budget),
      result_(app.state, key_) {}

bool VerifyRun::mine(const std::function<void(Verification&)>& change) {
  bool owned = false;
  app_.state.update_verify([&](Verification& v) {
    if (v.owner != own_) return;
    owned = true;
    change(v);
  });
  return owned;
}

bool VerifyRun::seq_moved() const { return app_.state.verify().seq != own_; }

bool VerifyRun::user_stopped() const {
  Verification v = app_.state.verify();
  return v.owner == own_ && v.user_stop;
}

void VerifyRun::run() {
  bool cooling_down = false;
  {
    // The price book's Steam requests and waits on this thread end with
    // Cancelled once the sequence number moves on or the program stops.
    CancelScope cancel([this] { return seq_moved() || app_.tasks.stopping(); });
    try {
      prepare();
      after_loop(loop());
    } catch (const Cancelled&) {
      after_cancel();
    } catch (const std::exception& e) {
      cooling_down = after_failure(e);
    }
  }
  finish(cooling_down);
}

void VerifyRun::prepare() {
  mine([&](Verification& v) { v.key = key_; });
  if (!db_ || !book_) throw AppError("Данные ещё загружаются");
  if (auto r = result_.latest()) {
    const Json* params = r->field("params");
    mov_ = params ? as_int(field(*params, "min_out_volume")).value_or(5) : 5;
    order_max_days_ = params ? as_number(field(*params, "order_max_days")).value_or(3) : 3;
  }
  if (full_ && result_.latest()) {
    result_.update([](Json& r) {
      r["verify_incomplete"] = true;
      r["verify_target"] = 0;
    });
    save_result();
  }
  set_rate(app_, *book_);
  started_ = clock().now();
  eta_rows_ = Json::array();
  for (size_t i = 0; i < result_.size(); ++i) eta_rows_.push_back(eta_row(result_.row_json(i)));
  const long long eta = verify_eta(*db_, *book_, eta_rows_, 0, eta_goal());
  const Json* stamp = result_.latest() ? result_.latest()->field("saved_at") : nullptr;
  const double saved_at = as_number(stamp).value_or(0.0);
  mine([&](Verification& v) {
    v.running = true;
    v.saved_at = saved_at;
    v.phase.reset();
    v.checked = 0;
    v.good = 0;
    v.target = target_;
    v.error.reset();
    v.full = full_;
    v.total = static_cast<long long>(result_.size());
    v.eta = eta;
    v.stopped = false;
    v.pruned = 0;
    v.cooldown_until = 0;
  });
  started_ = clock().now();
}

bool VerifyRun::budget_spent() const {
  return good_ >= target_ || checked_ >= budget_.max_checks || clock().now() - started_ > budget_.time_limit;
}

VerifyRun::End VerifyRun::loop() {
  const size_t total = result_.size();
  for (size_t i = 0; i < total; ++i) {
    if (seq_moved() || app_.tasks.stopping()) return End::stopped;
    if (!full_ && budget_spent()) return End::budget;
    if (i >= result_.size() || !verify_row(i, result_.row(i, *db_))) return End::stopped;
  }
  return End::completed;
}

void VerifyRun::after_loop(End end) {
  const bool clear = end == End::completed || (end == End::stopped && user_stopped());
  if (end == End::stopped) mine([](Verification& v) { v.stopped = true; });
  if (clear) result_.update([](Json& r) { r["verify_incomplete"] = false; });
}

void VerifyRun::after_cancel() {
  mine([](Verification& v) { v.stopped = true; });
  if (user_stopped()) result_.update([](Json& r) { r["verify_incomplete"] = false; });
}

bool VerifyRun::after_failure(const std::exception& e) {
  const std::string message = e.what();
  if (!dynamic_cast<const SteamDepthError*>(&e) && !dynamic_cast<const MarketError*>(&e))
    log_failure("verification", e);
  bool cooling_down = false;
  const bool rate_limit = message.find(kRateLimitWord) != std::string::npos;
  const double resume_at = clock().now() + RESUME_AFTER;
  mine([&](Verification& v) {
    v.error = message;
    if (rate_limit && v.seq == own_) {
      v.cooldown_until = resume_at;
      cooling_down = true;
    }
  });
  return cooling_down;
}

void VerifyRun::finish(bool cooling_down) {
  mine([](Verification& v) {
    v.running = false;
    v.eta = 0;
    v.user_stop = false;
    v.phase.reset();
  });
  if (book_) {
    try {
      book_->save_steam_cache(true);
    } catch (const std::exception& e) {
      log_failure("verification: saving the Steam caches", e);
    }
  }
  try {
    result_.save();
  } catch (const std::exception& e) {
    log_failure("verification: saving the result", e);
  }
  // Started only now that `running` is clear, so the resume never finds this
  // run still marked running.
  if (cooling_down) {
    const long long seq = own_, target = target_;
    Workspace& app = app_;
    const std::string key = key_;
    app.tasks.start("verification resume", [&app, seq, target, key] { resume_later(app, seq, target, key); });
  }
}

}  // namespace orv
