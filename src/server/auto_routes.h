// The auto-scan's route: a run started from the page.
#pragma once

#include "server/router.h"

namespace orv::server {

// POST /api/auto_now.
void add_auto_routes(Routes& routes);

}  // namespace orv::server
