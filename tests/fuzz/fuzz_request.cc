// The request reader of the local server (Beast's parser and the checks made
// on what it read): request line, headers, their checks, and the query values
// the routes read.
#include <algorithm>

#include "fuzz_target.h"
#include "server/http_server.h"

void fuzz_one(std::string_view input) {
  orv::server::ServerLimits limits;
  limits.max_header_bytes = 4096;  // reached by the fuzzer's inputs too
  orv::server::RequestHead head = orv::server::parse_request_head(input, limits);
  if (!head.complete) {
    if (head.status != 0) __builtin_trap();
    return;
  }
  if (head.status != 0) {
    if (head.error.empty() || head.status < 400 || head.status > 505) __builtin_trap();
    return;
  }
  const orv::server::Request& r = head.request;
  if (r.method != "GET" && r.method != "POST") __builtin_trap();
  if (r.target.empty() || r.path != r.target.substr(0, r.target.find('?'))) __builtin_trap();
  // One Host, one Origin, one length: the front's checks read a single value.
  for (const char* once : {"host", "origin", "content-length"}) {
    auto n =
        std::count_if(r.headers.begin(), r.headers.end(), [&](const auto& h) { return h.first == once; });
    if (n > 1) __builtin_trap();
  }
  for (const auto& [name, value] : r.headers)
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) __builtin_trap();
  for (const char* name : {"key", "since", "q", "row", "view", "check", "force"}) {
    (void)r.query_value(name);
    (void)r.query_values(name);
  }
  (void)r.header("host");
  (void)r.header("origin");
}
