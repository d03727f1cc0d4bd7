// The settings the page changes, and the page's own error lines.
#pragma once

#include "server/router.h"

namespace orv::server {

void add_settings_routes(Routes& routes);

}  // namespace orv::server
