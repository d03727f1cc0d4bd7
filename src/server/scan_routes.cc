#include "server/scan_routes.h"

#include <algorithm>
#include <thread>

#include "core/data/skin_db.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_scans.h"
#include "core/prices/price_book.h"
#include "core/scanner/scanner.h"
#include "core/util/errors.h"
#include "core/util/log.h"

namespace orv::server {

bool begin_scan(App& app) {
  std::lock_guard<std::mutex> g(app.lock);
  bool already = false;
  app.state.update_scan([&](Json& s) {
    if (truthy(field(s, "running"))) {
      already = true;
      return;
    }
    s["running"] = true;
    s["progress"] = 0;
    s["error"] = nullptr;
  });
  if (already) return false;
  // A running verification sees the new sequence number and stops; one waiting
  // to resume after a rate limit gives up.
  app.state.update_verify([](Json& v) {
    v["seq"] = as_int(field(v, "seq")).value_or(0) + 1;
    v["cooldown_until"] = 0;
  });
  return true;
}

void run_scan(App& app, const Json& params) {
  try {
    auto db = app.db.get();
    auto book = app.prices.get();
    if (!db || !book) throw AppError("catalogue or price book missing");
    Json result = scan(*db, *book, params, [&app](double f) {
      app.state.update_scan([f](Json& s) { s["progress"] = f; });
    });
    // A brand-new result gets its first saved_at now; the file write follows
    // once the result is in place, and a failed write leaves it in memory.
    result["_fresh"] = true;
    stamp_saved_at(result);
    std::string key = scan_key(field(result, "params"));
    auto stored = std::make_shared<const Json>(std::move(result));
    app.state.put_scan_result(key, stored);
    write_last_scan(*stored);
  } catch (const std::exception& e) {
    log_failure("scan", e);
    std::string message = e.what();
    app.state.update_scan([&](Json& s) { s["error"] = message; });
  }
  app.state.update_scan([](Json& s) { s["running"] = false; });
}

Json scan_result_reply(const Json* result, const std::optional<std::string>& since) {
  if (!result) return Json::object();
  const Json* rev = field(*result, "rev");
  bool digits = since && !since->empty() && std::all_of(since->begin(), since->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || !rev || !rev->is_number()) return *result;
  long long since_n = 0;
  try {
    since_n = std::stoll(*since);
  } catch (const std::exception&) {
    return *result;  // beyond any revision
  }
  long long rev_n = as_int(rev).value_or(0);
  if (since_n > rev_n) return *result;
  const Json* results = field(*result, "results");
  Json changed = Json::array();
  size_t count = 0;
  if (results && results->is_array()) {
    count = results->size();
    for (size_t i = 0; i < results->size(); ++i) {
      long long row_rev = as_int(field((*results)[i], "_rev")).value_or(0);
      if (row_rev > since_n) changed.push_back(Json::array({i, (*results)[i]}));
    }
  }
  Json out = record(5);
  put(out, "partial", true);
  put(out, "rev", rev_n);
  put(out, "count", count);
  const Json* saved = field(*result, "saved_at");
  put(out, "saved_at", saved ? *saved : Json());
  put(out, "changed", std::move(changed));
  return out;
}

void rename_stored_scans(App& app) {
  auto db = app.db.get();
  if (!db) return;
  for (const auto& [key, result] : app.state.scan_results()) {
    Json renamed = *result;
    db->fix_names(renamed);
    app.state.put_scan_result(key, std::make_shared<const Json>(std::move(renamed)));
  }
}

void add_scan_routes(Routes& routes) {
  routes.post("/api/scan", [](App& app, const Request&, const Json& body) {
    if (!begin_scan(app)) throw RouteError(409, "Скан уже идёт");
    std::thread([&app, body] { run_scan(app, body); }).detach();
    return JsonReply{Json{{"ok", true}}};
  });
  routes.get("/api/scan_result", [](App& app, const Request& req) {
    auto result = app.state.scan_result(req.query_value("key").value_or(""));
    return JsonReply{scan_result_reply(result.get(), req.query_value("since"))};
  });
}

}  // namespace orv::server
