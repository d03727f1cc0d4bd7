// The buy list as the page reads it.
#include <algorithm>

#include "core/buylist/buy_list.h"

namespace orv::buylist {

namespace {

Json listing_json(const Listing& l) {
  Json j = Json::object();
  j["market"] = l.market;
  j["id"] = l.id;
  j["name"] = l.name;
  j["skin"] = l.skin ? Json(l.skin->name()) : Json();
  j["float"] = l.flt;
  j["price"] = l.price;
  j["read_at"] = l.read_at;
  // What the page posts to /api/open to show the listing on its market.
  j["open"] = Json{{"market_name", l.name}, {"site", l.market}, {"listing_id", l.id}};
  return j;
}

// The bought set as contract spec rows, one per listing, at its own price.
Json spec_json(const std::vector<Listing>& chosen) {
  Json rows = Json::array();
  for (const Listing& l : chosen) {
    if (!l.skin) continue;
    Json r = Json::object();
    r["skin_id"] = l.skin->id();
    r["name"] = l.skin->name();
    r["variant"] = variant_word(l.variant);
    r["float"] = l.flt;
    r["count"] = 1;
    r["price"] = l.price;
    r["image"] = l.skin->image() ? Json(*l.skin->image()) : Json();
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

Json BuyList::to_json() const {
  Json j = Json::object();
  j["filled"] = filled;
  j["over_budget"] = over_budget;
  j["problem"] = problem.empty() ? Json() : Json(problem);
  j["window"] = Json{{"lo", window_lo}, {"hi", window_hi}};
  j["inputs"] = inputs;
  Json s = Json::array();
  for (const Slot& slot : slots) s.push_back(Json{{"label", slot.label}, {"count", slot.count}, {"found", slot.found}});
  j["slots"] = std::move(s);
  // The first slot that ran out of listings, for the page's message.
  j["short_slot"] = Json();
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].found < slots[i].count) {
      j["short_slot"] = i;
      break;
    }
  Json ls = Json::array();
  double oldest = 0;
  for (const Listing& l : chosen) {
    ls.push_back(listing_json(l));
    if (oldest == 0 || (l.read_at > 0 && l.read_at < oldest)) oldest = l.read_at;
  }
  j["listings"] = std::move(ls);
  j["count"] = chosen.size();
  j["total"] = total;
  j["avg_norm"] = avg_norm;
  // When the oldest of the chosen listings was read: the page says that a
  // listing may have sold since.
  j["read_at"] = oldest > 0 ? Json(oldest) : Json();
  j["result"] = result ? result->to_json(2) : Json();
  j["spec"] = spec_json(chosen);
  j["errors"] = errors;
  return j;
}

}  // namespace orv::buylist
