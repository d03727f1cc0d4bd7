#include "core/prices/live_docs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/prices/service_errors.h"
#include "core/util/errors.h"

namespace orv::prices {

namespace {

// A ladder or bid point: [price, count, ...] with a price above 0.
std::optional<LadderPoint> graph_point(const PlainJson& pt, double conversion) {
  if (!pt.is_array() || pt.size() < 2) return std::nullopt;
  auto price = as_number(&pt[0]);
  auto count = as_int(&pt[1]);
  if (!price || *price <= 0 || !count || *count < 0) return std::nullopt;
  return LadderPoint{*price * conversion, *count};
}

// An offer's float: a number, or numeric text that is not empty.
std::optional<double> offer_float(const PlainJson& offer) {
  const PlainJson* extra = field(offer, "extra");
  const PlainJson* f = extra ? field(*extra, "float") : nullptr;
  if (!f || f->is_null()) return std::nullopt;
  if (const std::string* t = text_of(f); t && t->empty()) return std::nullopt;
  return as_number(f);
}

// A listing id as text: a whole number, or a short word of letters, digits,
// '-' and '_'; anything else (it ends up in a link) is no id.
std::string listing_id(const PlainJson* v) {
  if (!v) return "";
  if (v->is_number_unsigned()) return std::to_string(v->get<unsigned long long>());
  if (v->is_number_integer()) {
    long long x = v->get<long long>();
    return x >= 0 ? std::to_string(x) : "";
  }
  const std::string* t = text_of(v);
  if (!t || t->empty() || t->size() > 40) return "";
  for (unsigned char c : *t)
    if (!std::isalnum(c) && c != '-' && c != '_') return "";
  return *t;
}

}  // namespace

DepthEntry read_histogram(const PlainJson& doc, double conversion) {
  if (!truthy(field(doc, "success"))) throw SteamDepthError("Steam не отдал лесенку цен");
  DepthEntry e;
  if (const PlainJson* g = field(doc, "sell_order_graph"); g && g->is_array())
    for (const PlainJson& pt : *g)
      if (auto p = graph_point(pt, conversion)) e.graph.push_back(*p);
  // The first bid point is the highest buy order; without a readable one
  // there is no bid.
  if (const PlainJson* b = field(doc, "buy_order_graph"); b && b->is_array() && !b->empty())
    if (auto top = graph_point(b->front(), conversion)) {
      e.bid = top->first;
      e.bid_qty = top->second;
    }
  e.v = 2;
  e.has_bid = true;
  return e;
}

LiveSteamEntry read_cs2cap(const PlainJson& doc, double now) {
  const PlainJson* best = nullptr;
  double best_ask = 1e18;
  if (const PlainJson* items = field(doc, "items"); items && items->is_array())
    for (const PlainJson& it : *items) {
      if (!it.is_object()) continue;
      const std::string* provider = text_of(field(it, "provider"));
      if (!provider || *provider != "steam" || truthy(field(it, "stale"))) continue;
      auto ask = as_number(field(it, "lowest_ask"));
      double a = ask && *ask > 0 ? *ask : 1e18;
      if (!best || a < best_ask) {
        best = &it;
        best_ask = a;
      }
    }
  LiveSteamEntry e;
  e.ts = std::floor(now);
  if (best && best_ask < 1e18) {
    e.price = best_ask / 100.0;  // US cents
    e.volume = std::max(0LL, as_int(field(*best, "quantity")).value_or(0));
    // The service's own time stamp, kept when it is a plain value.
    if (const PlainJson* u = field(*best, "last_updated")) {
      if (u->is_string())
        e.updated = Json(u->get<std::string>());
      else if (auto n = as_number(u))
        e.updated = u->is_number_integer() || u->is_number_unsigned() ? Json(*as_int(u)) : Json(*n);
    }
  }
  return e;
}

FloatListings read_float_listings(const PlainJson& answer) {
  const PlainJson* listings = answer.is_array() ? &answer : field(answer, "data");
  struct Row {
    double price;
    std::optional<double> flt;
    std::string id;
    int paint_index;
  };
  std::vector<Row> rows;
  if (listings && listings->is_array())
    for (const PlainJson& l : *listings) {
      auto cents = as_number(field(l, "price"));
      // A listing without a usable price is left out, never priced at 0.
      if (!cents || *cents <= 0) continue;
      const PlainJson* item = field(l, "item");
      auto paint = item ? as_number(field(*item, "paint_index")) : std::nullopt;
      int paint_index = paint && *paint > 0 && *paint < 1e6 ? static_cast<int>(*paint) : 0;
      rows.push_back(Row{*cents / 100.0, item ? as_number(field(*item, "float_value")) : std::nullopt,
                         listing_id(field(l, "id")), paint_index});
    }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.price < b.price; });
  FloatListings out;
  for (const Row& r : rows) {
    out.prices.push_back(r.price);
    out.floats.push_back(r.flt);
    out.ids.push_back(r.id);
    out.paint_indexes.push_back(r.paint_index);
  }
  return out;
}

double market_price_factor(const PlainJson& answer, std::optional<double> rub_per_usd) {
  std::string currency;
  if (const std::string* c = text_of(field(answer, "currency"))) currency = *c;
  std::transform(currency.begin(), currency.end(), currency.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  if (currency.empty()) currency = "RUB";
  // Prices arrive in hundredths: kopecks or cents.
  if (currency == "RUB") {
    if (!rub_per_usd || *rub_per_usd <= 0)
      throw MarketError("Market.CSGO отдал цены в рублях, а курс доллара не загружен");
    return 1.0 / *rub_per_usd / 100.0;
  }
  if (currency == "USD") return 0.01;
  throw MarketError("Market.CSGO отдал цены в валюте " + service_text(currency) + ", она не поддерживается");
}

std::vector<MarketOffer> read_market_offers(const PlainJson& answer, std::string_view name, double factor) {
  std::vector<MarketOffer> out;
  const PlainJson* data = field(answer, "data");
  const PlainJson* list = data ? field(*data, name) : nullptr;
  if (list && list->is_array())
    for (const PlainJson& offer : *list) {
      auto price = as_number(field(offer, "price"));
      // An offer without a usable price is left out, never priced at 0.
      if (!price || *price <= 0) continue;
      out.push_back(MarketOffer{*price * factor, offer_float(offer), listing_id(field(offer, "id"))});
    }
  std::stable_sort(out.begin(), out.end(),
                   [](const MarketOffer& a, const MarketOffer& b) { return a.price < b.price; });
  return out;
}

NameIdMap read_name_ids(const PlainJson& doc) {
  NameIdMap out;
  if (!doc.is_object()) return out;
  out.reserve(doc.size());
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const PlainJson& v = it.value();
    std::optional<long long> id;
    if (v.is_number_integer() || v.is_number_unsigned()) {
      id = as_int(v);
    } else if (const std::string* t = text_of(&v);
               t && !t->empty() && t->size() <= 15 &&
               std::all_of(t->begin(), t->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      id = std::stoll(*t);
    }
    if (id && *id > 0) out.emplace(it.key(), *id);
  }
  return out;
}

}  // namespace orv::prices
