#include "server/price_status.h"

#include "core/util/clock.h"

namespace orv::server {

void add_price_list_fields(Json& j, const PriceBook& book) {
  // One snapshot, so each count matches the age shown beside it.
  auto t = book.tables();
  const double now = orv::clock().now();
  auto age = [now](double time) { return time == 0 ? Json() : Json(now - time); };
  j["market_items"] = t->market->size();
  j["market_age"] = age(static_cast<double>(t->market_time));
  j["steam_cached"] = t->steam->size();
  j["steam_items"] = t->steam_bulk->size();
  j["steam_age"] = age(t->steam_bulk_time);
  j["cap_outliers"] = book.cap_outliers();
  j["steam_live_items"] = t->steam_list->size();
  j["steam_live_age"] = age(t->steam_list_time);
}

}  // namespace orv::server
