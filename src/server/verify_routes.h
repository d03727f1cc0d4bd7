// The verification routes: start, resume and stop a verification of a
// scenario's results, and the Steam check of one contract.
#pragma once

#include "server/router.h"

namespace orv::server {

// POST /api/verify_top, /api/verify_resume, /api/verify_stop, /api/steam_check.
void add_verify_routes(Routes& routes);

}  // namespace orv::server
