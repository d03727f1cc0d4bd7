// The request reader of the local server: request line, headers, their
// checks, and the query values the routes read.
#include "fuzz_target.h"
#include "server/http_server.h"

void fuzz_one(std::string_view input) {
  orv::server::ServerLimits limits;
  orv::server::RequestHead head = orv::server::parse_request_head(input, limits);
  if (head.status != 0) {
    if (head.error.empty()) __builtin_trap();
    return;
  }
  const orv::server::Request& r = head.request;
  if (r.method != "GET" && r.method != "POST") __builtin_trap();
  for (const char* name : {"key", "since", "q", "row", "view", "check", "force"}) {
    (void)r.query_value(name);
    (void)r.query_values(name);
  }
  (void)r.header("host");
  (void)r.header("origin");
}
