// Dispatch of API requests to routes, the readiness gate and the mapping of
// failures to replies. No sockets here: a route is a function from a parsed
// request to a JSON reply, so tests call it directly. A route reports a
// failure by throwing: an AppError carries its reply status (RouteError for
// the 404/409/400 texts a route names itself).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "server/app.h"
#include "server/http_server.h"

namespace orv::server {

struct JsonReply {
  JsonReply(Json body = Json(), int status = 200) : body(std::move(body)), status(status) {}
  Json body;
  int status = 200;
  // A body already serialised (a stored result shared by every reader);
  // sent instead of `body` when set.
  std::shared_ptr<const PreparedBody> prepared;
};

using GetRoute = std::function<JsonReply(App&, const Request&)>;
// `body` is the parsed request body (an object; {} when the request had none).
using PostRoute = std::function<JsonReply(App&, const Request&, const Json& body)>;
// Routes served before ready read and parse the body themselves.
using EarlyPostRoute = std::function<JsonReply(App&, const Request&)>;
// The quick form of a GET route, run on the server's I/O thread: it answers
// at once from what is ready (a stored body, a few counters), taking no lock
// that is held for long, or declines (nullopt) and the route itself runs on
// the handler pool (also when it throws). Its reply is the one the route
// would give.
using QuickGetRoute = std::function<std::optional<JsonReply>(App&, const Request&)>;

class Routes {
 public:
  void get(const std::string& path, GetRoute r, bool before_ready = false);
  void post(const std::string& path, PostRoute r);
  void post_early(const std::string& path, EarlyPostRoute r);
  // Gives the GET route at `path` (added already) its quick form.
  void quick(const std::string& path, QuickGetRoute r);

  // Handles one request: page, early routes, gate, routes, 404, failures.
  Reply dispatch(App& app, const Request& req) const;
  // The reply of a GET route's quick form, as dispatch would give it; nullopt
  // when the request has none or it declines.
  std::optional<Reply> dispatch_quick(App& app, const Request& req) const;

  // Every route as (method, path), GETs first, each group in path order.
  std::vector<std::pair<std::string, std::string>> index() const;

 private:
  struct Get {
    GetRoute fn;
    bool before_ready;
    QuickGetRoute quick;
  };
  std::map<std::string, Get> gets_;
  std::map<std::string, PostRoute> posts_;
  std::map<std::string, EarlyPostRoute> early_posts_;
};

// Every route of the API.
const Routes& api_routes();

// The JSON reply form: UTF-8 JSON, non-ASCII as is.
Reply json_reply(const Json& body, int status = 200);

// Parses a POST body: empty gives {}; text that is not JSON, or JSON that is
// not an object, throws RequestError (400) with a message saying so.
Json parse_body(const Request& req);

// The reply to a failure, for every method and route: the status the error
// carries (error_status); below 500, and for a route's own text (RouteError)
// at any status, {"error": message}; otherwise {"error": "{kind}: {message}"}.
// Every failure of 500 or more leaves its trace in the error log.
Reply error_reply(const std::string& where, const std::exception& e);

}  // namespace orv::server
