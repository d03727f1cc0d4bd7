// Dispatch of API requests to routes, the readiness gate and the mapping of
// failures to replies. No sockets here: a route is a function from a parsed
// request to a JSON reply, so tests call it directly.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/util/json.h"
#include "server/app.h"
#include "server/http_server.h"

namespace orv::server {

struct JsonReply {
  Json body;
  int status = 200;
};

// A failure that a route answers itself with a status and a message.
struct RouteError : std::runtime_error {
  RouteError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

using GetRoute = std::function<JsonReply(App&, const Request&)>;
// `body` is the parsed request body (an object; {} when the request had none).
using PostRoute = std::function<JsonReply(App&, const Request&, const Json& body)>;
// Routes served before ready read and parse the body themselves.
using EarlyPostRoute = std::function<JsonReply(App&, const Request&)>;

class Routes {
 public:
  void get(const std::string& path, GetRoute r, bool before_ready = false);
  void post(const std::string& path, PostRoute r);
  void post_early(const std::string& path, EarlyPostRoute r);

  // Handles one request: page, early routes, gate, routes, 404, failures.
  Reply dispatch(App& app, const Request& req) const;

 private:
  struct Get {
    GetRoute fn;
    bool before_ready;
  };
  std::map<std::string, Get> gets_;
  std::map<std::string, PostRoute> posts_;
  std::map<std::string, EarlyPostRoute> early_posts_;
};

// Every route of the API.
const Routes& api_routes();

// The JSON reply form: UTF-8 JSON, non-ASCII as is.
Reply json_reply(const Json& body, int status = 200);

// Parses a POST body: empty gives {}, malformed text throws ParseError and a
// body that is not an object throws ValueError.
Json parse_body(const Request& req);

}  // namespace orv::server
