#include "sim/live_documents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/data/doppler.h"
#include "sim/rng.h"

namespace orv::sim {

namespace {

enum Salt : uint64_t { kBuySalt = 11, kOfferSalt = 12, kFloatSalt = 13, kPhaseSalt = 14 };

// How the simulated market prices each phase against the name's level.
double phase_price_factor(std::string_view phase) {
  if (phase == "Ruby") return 5.0;
  if (phase == "Sapphire") return 6.0;
  if (phase == "Black Pearl") return 3.5;
  if (phase == "Emerald") return 4.0;
  if (phase == "Phase 2") return 1.25;
  if (phase == "Phase 4") return 1.1;
  if (phase == "Phase 3") return 0.9;
  return 1.0;
}

constexpr long long kMadeUpIds = 800000000;

double cents(double x) { return std::round(x * 100.0) / 100.0; }

std::string money(double x, int currency) {
  char buf[64];
  std::snprintf(buf, sizeof buf, currency == 5 ? "%.2f" : "$%.2f", x);
  std::string s = buf;
  if (currency != 5) return s;
  // "3999,74 pуб."
  std::replace(s.begin(), s.end(), '.', ',');
  return s + " pуб.";
}

// A price in the answer's currency: roubles keep their kopecks.
double in_currency(double usd, int currency, double rate) { return currency == 5 ? cents(usd * rate) : usd; }

// The buy orders below the highest: a few levels, each a little lower.
std::vector<std::pair<double, long long>> buy_ladder(const World& w, const Item& it) {
  std::vector<std::pair<double, long long>> out;
  if (!it.bid) return out;
  Rng r(w.seed(), it.name.hash_name, kBuySalt);
  double price = *it.bid;
  long long cum = it.bid_qty;
  int levels = 3 + static_cast<int>(r.next() % 6);
  for (int i = 0; i < levels && price >= 0.03; ++i) {
    out.emplace_back(price, cum);
    price = cents(price * r.uniform(0.95, 0.99));
    if (!out.empty() && price >= out.back().first) price = cents(out.back().first - 0.01);
    cum += 1 + static_cast<long long>(r.uniform(0, 1.5) * static_cast<double>(it.bid_qty));
  }
  return out;
}

// Data JSON as a JavaScript string's contents: backslashes and quotes escaped.
std::string js_string_body(const std::string& json) {
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  for (char c : json) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

Json history_query(const World& w, const Item& it, double now, const PageOptions& o, bool own) {
  Json prices = Json::array();
  bool dropped = false;
  for (const SalePoint& p : w.sales_history(it, now)) {
    Json point = Json::object();
    point["time"] = static_cast<long long>(p.time);
    if (!(own && o.bad_points && !dropped))
      point["price_median"] = in_currency(p.price_median, o.currency, o.rate);
    dropped = dropped || (own && o.bad_points);
    point["purchases"] = p.purchases;
    prices.push_back(std::move(point));
  }
  Json data = Json::object();
  data["success"] = true;
  data["ecurrency"] = o.currency;
  data["prices"] = std::move(prices);
  if (own && o.far_key) data["price_prefix"] = std::string(6000, ' ');
  Json state = Json::object();
  state["data"] = std::move(data);
  state["dataUpdateCount"] = 1;
  state["dataUpdatedAt"] = static_cast<long long>(now * 1000);
  state["status"] = "success";
  Json q = Json::object();
  q["state"] = std::move(state);
  Json key = Json::array({"market", "pricehistory", 730, it.name.hash_name});
  q["queryHash"] = dump_compact(key);
  q["queryKey"] = std::move(key);
  return q;
}

}  // namespace

NameIds::NameIds(const World& w, const std::optional<nlohmann::json>& real) {
  nlohmann::json served = real && real->is_object() ? *real : nlohmann::json::object();
  std::unordered_map<long long, bool> taken;
  for (auto it = served.begin(); it != served.end(); ++it)
    if (it.value().is_number_integer()) {
      long long id = it.value().get<long long>();
      ids_.emplace(it.key(), id);
      taken[id] = true;
    }
  for (const Item* it : w.by_name()) {
    const std::string& name = it->name.hash_name;
    if (!ids_.count(name)) {
      long long id = kMadeUpIds + static_cast<long long>(fnv1a64(name) % 100000000);
      while (taken.count(id)) ++id;
      taken[id] = true;
      ids_.emplace(name, id);
      served[name] = id;
    }
    items_.emplace(ids_.at(name), it);
  }
  text_ = served.dump();
}

std::optional<long long> NameIds::id_of(std::string_view name) const {
  auto it = ids_.find(std::string(name));
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

const Item* NameIds::item(long long id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

Json histogram(const World& w, const Item& it, int currency, double rate) {
  Json sell = Json::array(), buy = Json::array();
  for (const auto& [usd, cum] : w.ladder(it)) {
    double p = in_currency(usd, currency, rate);
    sell.push_back(
        Json::array({p, cum, std::to_string(cum) + " sell orders at " + money(p, currency) + " or lower"}));
  }
  for (const auto& [usd, cum] : buy_ladder(w, it)) {
    double p = in_currency(usd, currency, rate);
    buy.push_back(
        Json::array({p, cum, std::to_string(cum) + " buy orders at " + money(p, currency) + " or higher"}));
  }
  auto hundredths = [](const Json& graph) {
    return graph.empty() ? Json() : Json(std::to_string(std::llround(graph[0][0].get<double>() * 100)));
  };
  Json j = Json::object();
  j["success"] = 1;
  j["sell_order_table"] =
      "<table class=\"market_commodity_orders_table\"><tr><th>Price</th><th>Quantity</th></tr></table>";
  j["sell_order_summary"] = sell.empty() ? "There are no active listings for this item."
                                         : "<span class=\"market_commodity_orders_header_promote\">" +
                                               std::to_string(it.count) + "</span> for sale starting at " +
                                               money(sell[0][0].get<double>(), currency);
  j["buy_order_table"] =
      "<table class=\"market_commodity_orders_table\"><tr><th>Price</th><th>Quantity</th></tr></table>";
  j["buy_order_summary"] = buy.empty() ? "There are no active buy orders for this item."
                                       : "<span class=\"market_commodity_orders_header_promote\">" +
                                             std::to_string(it.bid_qty) + "</span> requests to buy at " +
                                             money(buy[0][0].get<double>(), currency) + " or lower";
  j["highest_buy_order"] = hundredths(buy);
  j["lowest_sell_order"] = hundredths(sell);
  j["buy_order_graph"] = std::move(buy);
  j["sell_order_graph"] = std::move(sell);
  j["graph_max_y"] = it.count;
  j["price_prefix"] = currency == 5 ? "" : "$";
  j["price_suffix"] = currency == 5 ? " pуб." : "";
  return j;
}

std::string listing_page(const World& w, const Item& it, double now, const PageOptions& o) {
  Json queries = Json::array();
  if (o.history) {
    if (o.other) queries.push_back(history_query(w, *o.other, now, o, false));
    queries.push_back(history_query(w, it, now, o, true));
  }
  Json listings = Json::object();
  listings["state"] = {{"data", {{"total_count", it.count}, {"start", 0}}}, {"status", "success"}};
  listings["queryKey"] = Json::array({"market", "listings", 730, it.name.hash_name});
  queries.push_back(std::move(listings));
  Json data = Json::object();
  data["queries"] = std::move(queries);
  std::string inner = data.dump(-1, ' ', !o.raw_names);

  std::string rows;
  Rng r(w.seed(), it.name.hash_name, kOfferSalt);
  while (rows.size() < o.filler) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "<div class=\"market_listing_row market_recent_listing_row\" id=\"listing_%llu\">"
                  "<span class=\"market_listing_price market_listing_price_with_fee\">$%.2f</span>"
                  "<span class=\"market_listing_item_name\">%s</span></div>\n",
                  static_cast<unsigned long long>(r.next() % 10000000000000ull), it.ask * r.uniform(1.0, 1.3),
                  "listing");
    rows += buf;
  }
  std::string page;
  page.reserve(inner.size() + rows.size() + 2048);
  page +=
      "<!DOCTYPE html>\n<html class=\"responsive\">\n<head>\n<meta charset=\"utf-8\">\n<title>Steam "
      "Community Market :: Listings for ";
  page += it.name.hash_name;
  page += "</title>\n</head>\n<body class=\"flat_page\">\n<div id=\"searchResultsRows\">\n";
  page += rows.substr(0, rows.size() / 2);
  page +=
      "</div>\n<script type=\"text/javascript\">\n\twindow.SSR = window.SSR || "
      "{};\n\twindow.SSR.renderContext = JSON.parse(\"";
  page += js_string_body(inner);
  page += "\");\n</script>\n<div id=\"market_buyorder_info\">\n";
  page += rows.substr(rows.size() / 2);
  page += "</div>\n</body>\n</html>\n";
  return page;
}

std::pair<double, double> wear_range(std::string_view wear) {
  if (wear == "Factory New") return {0.0, 0.07};
  if (wear == "Minimal Wear") return {0.07, 0.15};
  if (wear == "Field-Tested") return {0.15, 0.38};
  if (wear == "Well-Worn") return {0.38, 0.45};
  if (wear == "Battle-Scarred") return {0.45, 1.0};
  return {0.0, 1.0};
}

std::vector<FloatOffer> float_offers(const World& w, const Item& it, bool csfloat) {
  auto [lo, hi] = wear_range(it.name.wear);
  lo = std::max(lo, it.name.min_float);
  hi = std::min(hi, it.name.max_float);
  if (hi <= lo) hi = lo + 1e-6;
  Rng r(w.seed(), it.name.hash_name, csfloat ? kFloatSalt : kOfferSalt);
  double base = csfloat ? it.ask * 0.96 : it.market_price;
  int supply = csfloat ? it.count / 3 : it.market_volume;
  int n = std::clamp(supply, 1, 40);
  std::vector<FloatOffer> out;
  for (int i = 0; i < n; ++i) {
    double t = r.uniform();
    double flt = lo + (hi - lo) * t;
    // Low floats of a wear sell at a premium that fades over the range.
    double premium = 1.0 + 0.6 * std::pow(1.0 - t, 6);
    double usd = std::max(0.01, cents(base * premium * r.lognormal(0, 0.03)));
    out.push_back({usd, std::round(flt * 1e12) / 1e12, r.next() % 100000000000ull, it.name.paint_index});
  }
  // CSFloat's listings of a finish with phases: each listing's phase drawn by
  // its odds (from a stream of its own, so the floats stay as they were) and
  // priced by the phase.
  const std::vector<DopplerPhase>* phases = csfloat ? phases_of_name(it.name.base) : nullptr;
  if (phases) {
    Rng pr(w.seed(), it.name.hash_name, kPhaseSalt);
    for (FloatOffer& o : out) {
      double u = pr.uniform(), acc = 0;
      const DopplerPhase* ph = &phases->front();
      for (const DopplerPhase& p : *phases) {
        acc += p.odds;
        ph = &p;
        if (u < acc) break;
      }
      o.paint_index = ph->paint_indexes.front();
      o.usd = std::max(0.01, cents(o.usd * phase_price_factor(ph->name)));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FloatOffer& a, const FloatOffer& b) { return a.usd < b.usd; });
  return out;
}

}  // namespace orv::sim
