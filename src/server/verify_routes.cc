// The verification routes: start, resume and stop a verification of a
// scenario's results, and the Steam check of one contract.
#include <algorithm>
#include <string>
#include <vector>

#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/verify/steam_check.h"
#include "core/verify/verification.h"
#include "server/verify_routes.h"

namespace orv::server {

namespace {

// A good-results target no scan can exceed: a result holds at most 3000 rows.
constexpr long long kMaxTarget = 100000;

// The scenario key of the body: a buy source and a sell source joined by
// ">"; "" when absent (a key without a result).
std::string scenario_field(const Json& body) {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (const char* buy : {"market", "steam", "best", "order"})
      for (const char* sell : {"market", "steam", "best"}) all.push_back(std::string(buy) + ">" + sell);
    return all;
  }();
  const Json* v = field(body, "key");
  if (!v) return "";
  const std::string* text = text_of(v);
  if (text && std::find(keys.begin(), keys.end(), *text) != keys.end()) return *text;
  std::string list;
  for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
  throw RequestError("Поле «key» должно быть одним из: " + list);
}

bool has_rows(const std::shared_ptr<const StoredScan>& result) { return result && result->size() > 0; }

JsonReply start(App& app, const Json& body, bool resume) {
  const std::string key = scenario_field(body);
  const long long target = whole_field(body, "target", 0, 0, kMaxTarget);
  if (!has_rows(app.state.scan_result(key))) throw RouteError(400, "Сначала найди контракты");
  if (resume) {
    Verification v = app.state.verify();
    if (v.running && v.key == key) return JsonReply{Json{{"ok", true}}};
  }
  start_verification(app, key, target);
  return JsonReply{Json{{"ok", true}}};
}

}  // namespace

void add_verify_routes(Routes& routes) {
  routes.post("/api/verify_top", [](App& app, const Request&, const Json& body) { return start(app, body, false); });
  routes.post("/api/verify_resume",
              [](App& app, const Request&, const Json& body) { return start(app, body, true); });
  routes.post("/api/verify_stop", [](App& app, const Request&, const Json&) {
    stop_verification(app);
    return JsonReply{Json{{"ok", true}}};
  });
  routes.post("/api/steam_check", [](App& app, const Request&, const Json& body) {
    return JsonReply{steam_check(app, steam_check_request(body))};
  });
}

}  // namespace orv::server
