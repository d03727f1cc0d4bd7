// GET and POST /api/update: the updater's state, a check, and the start of
// an installation. Both are served also while the program is loading.
#pragma once

#include "server/router.h"

namespace orv::server {

JsonReply get_update(App& app, const Request& req);
JsonReply post_update(App& app, const Request& req);

void add_update_routes(Routes& routes);

}  // namespace orv::server
