// The price book's fields of the status answer. They only read counters and
// times of the published maps; they never fetch or price.
#pragma once

#include "core/prices/price_book.h"
#include "core/prices/priced_with.h"
#include "core/util/json.h"

namespace orv::server {

// market_items, market_age, steam_cached, steam_items, steam_age,
// cap_outliers, steam_live_items, steam_live_age, in this order.
void add_price_list_fields(Json& j, const PriceBook& book);

}  // namespace orv::server
