#include "core/autoscan/auto_scan.h"

#include <algorithm>
#include <cmath>

#include "core/data/scenarios.h"
#include "core/favorites/contract_key.h"
#include "core/notify/channels.h"
#include "core/notify/notices.h"
#include "core/prices/price_book.h"
#include "core/scanner/scan_params.h"
#include "core/scanner/scan_run.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/tasks.h"
#include "core/verify/verification.h"

namespace orv {

namespace {

const char* const kScanning = "Ищу контракты…";
const char* const kVerifying = "Проверяю лучшие по реальным данным…";

std::string scenario_name(const std::string& key) {
  for (const auto& [k, name] : SCEN_NAMES)
    if (k == key) return std::string(name);
  return key;
}

// "{count}× {name}" of each spec row, joined by " + ".
std::string spec_text(const Json& row) {
  std::string out;
  const Json* spec = field(row, "spec");
  if (spec && spec->is_array())
    for (const Json& r : *spec)
      out += (out.empty() ? "" : " + ") + std::to_string(as_int(field(r, "count")).value_or(0)) + "× " +
             as_text(field(r, "name")).value_or("");
  return out;
}

// The scan's parameters: the user's last ones for this scenario, with its
// buy and sell sources.
ScanParams last_params(Workspace& app, const std::string& key) {
  Json params = Json::object();
  if (auto result = app.state.scan_result(key))
    if (const Json* p = result->field("params"); p && p->is_object()) params = *p;
  auto gt = key.find('>');
  params["buy"] = key.substr(0, gt);
  params["sell"] = gt == std::string::npos ? std::string() : key.substr(gt + 1);
  return ScanParams::from_json(params);
}

// Under LOCK: the scan marked running (and a running verification told to
// stop), unless a scan or a verification already runs.
bool claim_scan(Workspace& app) {
  MutexLock g(app.lock);
  if (app.state.scan().running || app.state.verify().running) return false;
  app.state.update_scan([](ScanRun& s) { s = ScanRun{true, 0, std::nullopt}; });
  app.state.update_verify([](Verification& v) {
    ++v.seq;
    v.cooldown_until = 0;
  });
  return true;
}

// The scenarios whose prices rest on Steam are verified before they are
// announced.
bool rests_on_steam(const ScanParams& p) {
  return p.buy == Source::steam || p.buy == Source::order || p.sell == Source::steam;
}

void announce(Workspace& app, Settings& settings, const std::vector<Json>& rows, const std::string& key) {
  std::optional<double> rate = notice_rate(app);
  AutoNotice notice = auto_notice(rows, key, [&](std::optional<double> usd) { return notify::money(usd, settings, rate); });
  // Failures of the channels are reported nowhere: the contracts still count
  // as announced.
  notify::send_all(settings, notice.title, notice.text);
  settings.update([&](SettingsValues& v) {
    std::vector<std::string> seen = *v.auto_seen;
    for (const Json& row : rows) seen.push_back(contract_key(row));
    if (seen.size() > AUTO_SEEN_MAX) seen.erase(seen.begin(), seen.begin() + static_cast<long>(seen.size() - AUTO_SEEN_MAX));
    v.auto_seen = std::move(seen);
  });
}

// Steps 3 to 9 of a run; throws on failure.
void scan_verify_announce(Workspace& app, Settings& settings) {
  const std::string key = settings.auto_key();
  const double min_roi = settings.auto_min_roi();
  ScanParams params = last_params(app, key);
  if (!claim_scan(app)) {
    app.auto_state.update([](AutoRun& a) { a.stage.reset(); });
    return;  // busy: counts as a run, the next comes a whole interval later
  }
  run_scan(app, params);
  if (auto error = app.state.scan().error) throw AppError(*error);

  app.auto_state.update([](AutoRun& a) { a.stage = kVerifying; });
  bool verify = rests_on_steam(params);
  if (verify) {
    long long own = begin_verification(app, key);
    verify_top(app, own, key, AUTO_VERIFY_TARGET);
  }
  auto result = app.state.scan_result(key);
  const Json seen = settings.read([](const SettingsValues& v) { return Json(*v.auto_seen); });
  std::vector<Json> fresh = result ? new_good_rows(*result, min_roi, verify, seen) : std::vector<Json>{};
  app.auto_state.update([&](AutoRun& a) { a.last_found = static_cast<long long>(fresh.size()); });
  if (!fresh.empty()) announce(app, settings, fresh, key);
}

}  // namespace

AutoNotice auto_notice(const std::vector<Json>& rows, const std::string& key,
                       const std::function<std::string(std::optional<double>)>& money) {
  std::string text;
  for (size_t i = 0; i < rows.size() && i < AUTO_NOTICE_ROWS; ++i) {
    const Json& r = rows[i];
    double roi = as_number(field(r, "roi")).value_or(0);
    if (!text.empty()) text += "\n\n";
    text += "+" + std::to_string(static_cast<long long>(std::nearbyint(roi * 100))) + "% (" +
            money(as_number(field(r, "profit"))) + ") · " + spec_text(r) + "\n   вложить " +
            money(as_number(field(r, "cost"))) + " → в среднем " + money(as_number(field(r, "ev")));
  }
  if (rows.size() > AUTO_NOTICE_ROWS) text += "\n…и ещё " + std::to_string(rows.size() - AUTO_NOTICE_ROWS);
  text += "\n\nОткрой Orvane → сценарий «" + scenario_name(key) + "».";
  return {"🔎 Новые выгодные контракты: " + std::to_string(rows.size()), text};
}

namespace {

std::vector<Json> good_rows(size_t count, const std::function<Json(size_t)>& row, double min_roi, bool verified_only,
                            const Json& seen) {
  std::vector<Json> out;
  std::vector<std::string> known;
  if (seen.is_array())
    for (const Json& k : seen)
      if (k.is_string()) known.push_back(k.get<std::string>());
  for (size_t i = 0; i < count; ++i) {
    Json r = row(i);
    if (!(as_number(field(r, "profit")).value_or(0) > 0)) continue;
    if (truthy(field(r, "too_slow"))) continue;
    if (verified_only && !truthy(field(r, "verified"))) continue;
    if (as_number(field(r, "roi")).value_or(0) < min_roi) continue;
    if (std::find(known.begin(), known.end(), contract_key(r)) != known.end()) continue;
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return as_number(field(a, "roi")).value_or(0) > as_number(field(b, "roi")).value_or(0);
  });
  return out;
}

}  // namespace

std::vector<Json> new_good_rows(const Json& result, double min_roi, bool verified_only, const Json& seen) {
  const Json* rows = field(result, "results");
  if (!rows || !rows->is_array()) return {};
  return good_rows(rows->size(), [&](size_t i) { return (*rows)[i]; }, min_roi, verified_only, seen);
}

std::vector<Json> new_good_rows(const StoredScan& result, double min_roi, bool verified_only, const Json& seen) {
  return good_rows(result.size(), [&](size_t i) { return result.row(i); }, min_roi, verified_only, seen);
}

bool auto_due(Workspace& app, double now) {
  auto book = app.prices.get();
  if (!book) return false;
  const Settings& s = *book->settings;
  return s.auto_on() && !app.auto_state.get().running && now - s.auto_last() >= s.auto_hours() * 3600;
}

bool claim_auto_run(Workspace& app, bool idle_only) {
  MutexLock g(app.lock);
  if (app.auto_state.get().running) return false;
  if (idle_only && (app.state.scan().running || app.state.verify().running)) return false;
  app.auto_state.update([](AutoRun& a) { a.running = true; });
  return true;
}

void auto_run(Workspace& app) {
  auto book = app.prices.get();
  if (!book) {
    app.auto_state.update([](AutoRun& a) { a.running = false; });
    return;
  }
  Settings& settings = *book->settings;
  app.auto_state.update([](AutoRun& a) {
    a.running = true;
    a.error.reset();
    a.stage = kScanning;
  });
  try {
    scan_verify_announce(app, settings);
  } catch (const std::exception& e) {
    log_failure("auto-scan", e);
    std::string message = e.what();
    app.auto_state.update([&](AutoRun& a) { a.error = message; });
  }
  double now = clock().now();
  app.auto_state.update([now](AutoRun& a) {
    a.running = false;
    a.stage.reset();
    a.last_run = now;
  });
  settings.update([now](SettingsValues& v) { v.auto_last = now; });
  try {
    settings.save();
  } catch (const std::exception& e) {
    log_failure("auto-scan: saving the settings", e);
  }
}
}  // namespace orv
