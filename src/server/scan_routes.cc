#include "server/scan_routes.h"

#include <algorithm>

#include "core/data/skin_db.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_scans.h"
#include "core/prices/price_book.h"
#include "core/scanner/scan_run.h"
#include "core/scanner/scanner.h"
#include "core/util/errors.h"
#include "core/util/gzip.h"
#include "core/util/log.h"
#include "core/util/tasks.h"
#include "core/util/worker_pool.h"
#include "server/scan_reply_cache.h"
#include "server/result_views.h"

namespace orv::server {

namespace {

// The `since` a partial reply answers, or none when the whole result is due.
std::optional<long long> partial_since(const Json* rev, const std::optional<std::string>& since) {
  bool digits = since && !since->empty() && since->size() <= 15 &&
                std::all_of(since->begin(), since->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || !rev || !rev->is_number()) return std::nullopt;  // beyond any revision when longer
  long long since_n = std::stoll(*since);
  if (since_n > as_int(rev).value_or(0)) return std::nullopt;
  return since_n;
}

Json partial_reply(long long rev_n, size_t count, const Json* saved, Json changed) {
  Json out = record(5);
  put(out, "partial", true);
  put(out, "rev", rev_n);
  put(out, "count", count);
  put(out, "saved_at", saved ? *saved : Json());
  put(out, "changed", std::move(changed));
  return out;
}

// A stored result's whole reply (`table`: in table form), held compressed.
std::shared_ptr<const PreparedBody> whole_body(const StoredScan& result, bool table, const SkinDB* db) {
  GzipWriter gz(1);
  size_t size = 0;
  auto piece = [&](std::string_view p) {
    size += p.size();
    gz.add(p);
  };
  if (table)
    result.write_compact(piece, [&](size_t i) { return dump_compact(scan_table_row(result.row(i), db)); });
  else
    result.write_compact(piece);
  return std::make_shared<const PreparedBody>(gz.finish(), size);
}

}  // namespace

bool is_partial_request(const Json& result, const std::optional<std::string>& since) {
  return partial_since(field(result, "rev"), since).has_value();
}

bool is_partial_request(const StoredScan& result, const std::optional<std::string>& since) {
  return partial_since(result.field("rev"), since).has_value();
}

Json scan_result_reply(const Json* result, const std::optional<std::string>& since) {
  if (!result) return Json::object();
  auto partial = partial_since(field(*result, "rev"), since);
  if (!partial) return *result;
  long long since_n = *partial;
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
  return partial_reply(as_int(field(*result, "rev")).value_or(0), count, field(*result, "saved_at"),
                       std::move(changed));
}

Json scan_result_reply(const StoredScan* result, const std::optional<std::string>& since, bool table,
                       const SkinDB* db) {
  if (!result) return Json::object();
  auto partial = partial_since(result->field("rev"), since);
  if (!partial) return table ? scan_table_view(result->to_json(), db) : result->to_json();
  Json changed = Json::array();
  for (size_t i = 0; i < result->size(); ++i)
    if (result->row_rev(i) > *partial) {
      Json row = result->row(i);
      changed.push_back(Json::array({i, table ? scan_table_row(row, db) : std::move(row)}));
    }
  return partial_reply(as_int(result->field("rev")).value_or(0), result->has_rows() ? result->size() : 0,
                       result->field("saved_at"), std::move(changed));
}

void rename_stored_scans(App& app) {
  auto db = app.db.get();
  if (!db) return;
  // Row by row on every core: a language change renames thousands of rows.
  PoolLease pool(scan_threads());
  for (const auto& [key, held] : app.state.scan_results()) {
    // A verification may replace a row meanwhile: rename its result again.
    for (auto result = held; result; result = app.state.scan_result(key)) {
      auto renamed = result->transformed([&](Json& part) { db->fix_names(part); }, &*pool);
      if (app.state.replace_scan_result(key, result, std::move(renamed))) break;
    }
  }
}

void add_scan_routes(Routes& routes) {
  routes.post("/api/scan", [](App& app, const Request&, const Json& body) {
    // Refused before anything changes: a scan runs only on parameters it knows.
    ScanParams params = ScanParams::from_json(body);
    if (!begin_scan(app)) throw RouteError(409, "Скан уже идёт");
    if (!app.tasks.start("scan", [&app, params] { run_scan(app, params); })) {
      app.state.update_scan([](ScanRun& s) { s.running = false; });
      throw RouteError(503, "Программа закрывается");
    }
    return JsonReply{Json{{"ok", true}}};
  });
  routes.get("/api/scan_result", [](App& app, const Request& req) {
    auto result = app.state.scan_result(req.query_value("key").value_or(""));
    if (auto row = req.query_value("row")) return JsonReply{scan_row_reply(result.get(), *row)};
    if (!result) return JsonReply{Json::object()};
    bool table = req.query_value("view") == "table";
    auto since = req.query_value("since");
    // Only the changed rows: small, made per request.
    auto db = app.db.get();
    if (is_partial_request(*result, since))
      return JsonReply{scan_result_reply(result.get(), since, table, db.get())};
    // The whole result: one compressed body per revision for every reader.
    JsonReply reply;
    reply.prepared = prepared_scan_reply(result, table ? "table" : "whole", [&] { return whole_body(*result, table, db.get()); });
    return reply;
  });
  // A whole result whose body is built already is answered at once: the
  // many readers of one revision never wait for a handler thread.
  routes.quick("/api/scan_result", [](App& app, const Request& req) -> std::optional<JsonReply> {
    if (req.query_value("row")) return std::nullopt;
    auto result = app.state.scan_result(req.query_value("key").value_or(""));
    if (!result || is_partial_request(*result, req.query_value("since"))) return std::nullopt;
    JsonReply reply;
    reply.prepared = built_scan_reply(result, req.query_value("view") == "table" ? "table" : "whole");
    if (!reply.prepared) return std::nullopt;
    return reply;
  });
}

}  // namespace orv::server
