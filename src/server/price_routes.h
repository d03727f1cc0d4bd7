// Routes of the price lists: POST /api/fees and POST /api/refresh_market.
#pragma once

#include "server/router.h"

namespace orv::server {

void add_price_routes(Routes& routes);

}  // namespace orv::server
