#include "server/router.h"

#include "core/util/errors.h"
#include "core/util/log.h"
#include "server/page.h"

namespace orv::server {

namespace {

Reply not_ready(App& app) {
  auto s = app.loading.snapshot();
  return json_reply({{"error", s.error ? *s.error : std::string("Данные ещё загружаются")}}, 503);
}

Reply from(const JsonReply& r) {
  if (!r.prepared) return json_reply(r.body, r.status);
  Reply out;
  out.status = r.status;
  out.content_type = "application/json; charset=utf-8";
  out.prepared = r.prepared;
  return out;
}

}  // namespace

Reply json_reply(const Json& body, int status) {
  Reply r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  r.body = dump_compact(body);
  return r;
}

Json parse_body(const Request& req) {
  if (req.body.empty()) return Json::object();
  auto body = try_parse_json(req.body);
  if (!body) throw RequestError("Запрос не прочитан: это не JSON");
  if (!body->is_object()) throw RequestError("Запрос не прочитан: нужен JSON-объект");
  return std::move(*body);
}

Reply error_reply(const std::string& where, const std::exception& e) {
  int status = error_status(e);
  // A route's own text (RouteError) is the reply whatever its status.
  bool own_text = dynamic_cast<const RouteError*>(&e) != nullptr;
  if (status >= 500) log_failure(where, e);
  if (status < 500 || own_text) return json_reply({{"error", e.what()}}, status);
  return json_reply({{"error", error_kind(e) + ": " + e.what()}}, status);
}

void Routes::get(const std::string& path, GetRoute r, bool before_ready) {
  gets_[path] = Get{std::move(r), before_ready, {}};
}

void Routes::quick(const std::string& path, QuickGetRoute r) { gets_.at(path).quick = std::move(r); }

void Routes::post(const std::string& path, PostRoute r) { posts_[path] = std::move(r); }

std::vector<std::pair<std::string, std::string>> Routes::index() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [path, r] : gets_) out.emplace_back("GET", path);
  for (const auto& [path, r] : early_posts_) out.emplace_back("POST", path);
  for (const auto& [path, r] : posts_) out.emplace_back("POST", path);
  return out;
}

void Routes::post_early(const std::string& path, EarlyPostRoute r) { early_posts_[path] = std::move(r); }

Reply Routes::dispatch(App& app, const Request& req) const {
  try {
    if (req.method == "GET") {
      if (req.path == "/" || req.path == "/index.html") return page_reply();
      auto it = gets_.find(req.path);
      if (it != gets_.end() && it->second.before_ready) return from(it->second.fn(app, req));
      if (!app.loading.ready()) return not_ready(app);
      if (it == gets_.end()) return json_reply({{"error", "not found"}}, 404);
      return from(it->second.fn(app, req));
    }
    if (auto it = early_posts_.find(req.path); it != early_posts_.end()) return from(it->second(app, req));
    if (!app.loading.ready()) return not_ready(app);
    Json body = parse_body(req);
    auto it = posts_.find(req.path);
    if (it == posts_.end()) return json_reply({{"error", "not found"}}, 404);
    return from(it->second(app, req, body));
  } catch (const std::exception& e) {
    return error_reply(req.method + " " + req.path, e);
  }
}

std::optional<Reply> Routes::dispatch_quick(App& app, const Request& req) const {
  if (req.method != "GET") return std::nullopt;
  auto it = gets_.find(req.path);
  if (it == gets_.end() || !it->second.quick) return std::nullopt;
  // Before ready only the routes served then answer; the others' refusal is
  // left to dispatch.
  if (!it->second.before_ready && !app.loading.ready()) return std::nullopt;
  try {
    auto reply = it->second.quick(app, req);
    if (!reply) return std::nullopt;
    return from(*reply);
  } catch (...) {
    return std::nullopt;  // the route itself runs, and reports the failure as it does
  }
}

}  // namespace orv::server
