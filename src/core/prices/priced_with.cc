#include "core/prices/priced_with.h"

#include "core/util/clock.h"

namespace orv {

Json fees_json(const Fees& f) {
  Json j = Json::object();
  j["market"] = f.market;
  j["steam"] = f.steam;
  return j;
}

Json priced_with(const std::shared_ptr<PriceBook>& book) {
  if (!book) return Json::object();
  auto t = book->tables();
  auto time = [](double x) { return x == 0 ? Json() : Json(x); };
  Json lists = record(3);
  put(lists, "market", time(static_cast<double>(t->market_time)));
  put(lists, "steam", time(t->steam_bulk_time));
  put(lists, "steam_live", time(t->steam_list_time));
  auto rate = book->rub_per_usd();
  Json j = record(6);
  put(j, "at", orv::clock().now());
  put(j, "fees", fees_json(book->fees()));
  put(j, "cap_outliers", book->cap_outliers());
  put(j, "sell_mode", std::string(to_word(book->sell_mode())));
  put(j, "rate", rate && *rate > 0 ? Json(*rate) : Json());
  put(j, "lists", std::move(lists));
  return j;
}

}  // namespace orv
