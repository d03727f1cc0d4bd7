// The problem report's route.
#pragma once

#include "server/router.h"

namespace orv::server {

// POST /api/report.
void add_report_route(Routes& routes);

}  // namespace orv::server
