// POST /api/buy_list: the real listings to buy for a contract, their total
// and the contract evaluated at exactly their floats and prices.
#pragma once

#include "server/router.h"

namespace orv::server {

void add_buy_list_route(Routes& routes);

}  // namespace orv::server
