#include "server/update_routes.h"

#include "core/updater/updater.h"

namespace orv::server {

JsonReply get_update(App& app, const Request& req) {
  auto up = app.updater.get();
  // A check when asked by `check` or `force`; forced only by force=1 given once.
  std::vector<std::string> force = req.query_values("force");
  if (!req.query_values("check").empty() || !force.empty())
    return JsonReply{up->check(force.size() == 1 && force.front() == "1")};
  return JsonReply{up->result()};
}

// The updater's refusals (no newer version, a copy that cannot update
// itself) are RequestErrors: 400 with their message.
JsonReply post_update(App& app, const Request&) {
  auto up = app.updater.get();
  up->start_install();
  return JsonReply{up->result()};
}

void add_update_routes(Routes& routes) {
  routes.get("/api/update", get_update, true);
  routes.post_early("/api/update", post_update);
}

}  // namespace orv::server
