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

Reply from(const JsonReply& r) { return json_reply(r.body, r.status); }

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
  Json body = parse_json(req.body);
  if (!body.is_object()) throw ValueError("request body is not a JSON object");
  return body;
}

void Routes::get(const std::string& path, GetRoute r, bool before_ready) {
  gets_[path] = Get{std::move(r), before_ready};
}

void Routes::post(const std::string& path, PostRoute r) { posts_[path] = std::move(r); }

void Routes::post_early(const std::string& path, EarlyPostRoute r) { early_posts_[path] = std::move(r); }

Reply Routes::dispatch(App& app, const Request& req) const {
  if (req.method == "GET") {
    if (req.path == "/" || req.path == "/index.html") return page_reply();
    auto it = gets_.find(req.path);
    if (it != gets_.end() && it->second.before_ready) return from(it->second.fn(app, req));
    if (!app.loading.ready()) return not_ready(app);
    if (it == gets_.end()) return json_reply({{"error", "not found"}}, 404);
    // GET routes have no error mapping: a failure closes the connection.
    return from(it->second.fn(app, req));
  }

  // POST
  try {
    if (auto it = early_posts_.find(req.path); it != early_posts_.end()) return from(it->second(app, req));
    if (!app.loading.ready()) return not_ready(app);
    Json body = parse_body(req);
    auto it = posts_.find(req.path);
    if (it == posts_.end()) return json_reply({{"error", "not found"}}, 404);
    return from(it->second(app, req, body));
  } catch (const RouteError& e) {
    return json_reply({{"error", e.what()}}, e.status);
  } catch (const std::exception& e) {
    if (is_user_message_error(e)) return json_reply({{"error", e.what()}}, 400);
    log_failure("POST " + req.path, e);
    return json_reply({{"error", error_kind(e) + ": " + e.what()}}, 500);
  }
}

}  // namespace orv::server
