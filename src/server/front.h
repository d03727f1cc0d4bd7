// The front of the local API: what every request passes before and after
// its route.
//
// - Host must be 127.0.0.1 or localhost with our port, so a page from another
//   site cannot reach us through a DNS name rebound to the loopback address.
// - A POST that carries an Origin must carry ours, so other pages in the
//   user's browser cannot post to us.
// - A POST body nested deeper than kMaxJsonDepth is refused with 400.
// - JSON replies over 65536 bytes are gzip-compressed at level 1 when the
//   request's Accept-Encoding names gzip. The page is never compressed.
#pragma once

#include <optional>

#include "server/app.h"
#include "server/http_server.h"
#include "server/router.h"

namespace orv::server {

inline constexpr size_t kGzipThreshold = 65536;

Reply handle_request(App& app, const Routes& routes, const Request& req);
// The same reply when a route's quick form gives it at once (a GET of the
// status, or of a scan result whose body, and its compressed form when asked
// for, is built already); nullopt sends the request to handle_request.
std::optional<Reply> handle_quick_request(App& app, const Routes& routes, const Request& req);

// True when the Host header names the loopback server on this port.
bool host_allowed(const std::string& host, int port);
// True when an Origin header (present) is our own origin.
bool origin_allowed(const std::string& origin, int port);

}  // namespace orv::server
