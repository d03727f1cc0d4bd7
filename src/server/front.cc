#include "server/front.h"

#include "core/util/gzip.h"
#include "core/util/json.h"
#include "core/util/strings.h"

namespace orv::server {

bool host_allowed(const std::string& host, int port) {
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool origin_allowed(const std::string& origin, int port) {
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

namespace {

// The refusal of a request the front does not let through, if any.
std::optional<Reply> refusal(App& app, const Request& req) {
  int port = app.port.load();
  if (!host_allowed(req.header("host"), port))
    return json_reply({{"error", "Запрос отклонён: неизвестный адрес сервера"}}, 403);
  if (req.method == "POST" && req.has_header("origin") && !origin_allowed(req.header("origin"), port))
    return json_reply({{"error", "Запрос отклонён: чужой источник"}}, 403);

  // The JSON library recurses when it writes and compares values: a body
  // nested deeper than any real request is refused before a route sees it.
  if (req.method == "POST" && json_too_deep(req.body))
    return json_reply({{"error", "Запрос не прочитан: JSON вложен слишком глубоко"}}, 400);
  return std::nullopt;
}

bool to_compress(const Reply& reply, const Request& req) {
  return reply.content_type.rfind("application/json", 0) == 0 && reply.size() > kGzipThreshold &&
         contains(req.header("accept-encoding"), "gzip");
}

void compress(Reply& reply) {
  if (reply.prepared)
    reply.send_gzipped = true;  // compressed once for every reader
  else
    reply.body = gzip_compress(reply.body, 1);
  reply.headers.emplace_back("Content-Encoding", "gzip");
}

}  // namespace

Reply handle_request(App& app, const Routes& routes, const Request& req) {
  if (auto refused = refusal(app, req)) return std::move(*refused);
  Reply reply = routes.dispatch(app, req);
  if (to_compress(reply, req)) compress(reply);
  return reply;
}

std::optional<Reply> handle_quick_request(App& app, const Routes& routes, const Request& req) {
  if (req.method != "GET") return std::nullopt;
  if (auto refused = refusal(app, req)) return refused;
  auto reply = routes.dispatch_quick(app, req);
  if (!reply) return std::nullopt;
  bool gzipped = to_compress(*reply, req);
  // Compressing a body, or unpacking one held compressed, takes milliseconds:
  // left to the handler threads unless a stored body has that form already.
  if (reply->prepared ? !reply->prepared->ready(gzipped) : gzipped) return std::nullopt;
  if (gzipped) compress(*reply);
  return reply;
}

}  // namespace orv::server
