// The settings the page changes, and the page's own error lines.
#pragma once

#include "server/router.h"

namespace orv::server {

// The four scenarios an auto-scan can run, with their names.
extern const std::pair<const char*, const char*> SCEN_NAMES[4];

void add_settings_routes(Routes& routes);

}  // namespace orv::server
