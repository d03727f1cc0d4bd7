// The live services the price book asks one item at a time: Steam (order
// histograms by name id, listing pages with their histories), the name-id
// map, CS2Cap, CSFloat and the Market.CSGO web API. Each checks its key the
// way the real one does and answers in other shapes on request (the fault
// switch `shape`):
//
//   steam (histogram)  no_success, empty_ladder, text_numbers, list
//   steam (listing)    no_history, rub, eur, far_key, raw_names, bad_points, other_names
//   nameids            list, not_json
//   cs2cap             stale, no_ask, text_numbers, list
//   csfloat            bare_list, no_price, text_numbers
//   market_api         usd, eur, no_currency, data_list, no_float, success_false
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/util/clock.h"
#include "core/util/strings.h"
#include "sim/documents.h"
#include "sim/live_documents.h"
#include "sim/simulator.h"

namespace orv::sim {

using server::Reply;
using server::Request;

namespace {

Reply json(int status, const Json& body) {
  Reply r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  r.body = dump_compact(body);
  return r;
}

Reply text(std::string body, std::string type = "application/json; charset=utf-8") {
  Reply r;
  r.content_type = std::move(type);
  r.body = std::move(body);
  return r;
}

// Numbers as text, the way some answers send them.
void numbers_as_text(Json& v) {
  if (v.is_number()) {
    v = dump_compact(v);
  } else if (v.is_array() || v.is_object()) {
    for (auto& e : v) numbers_as_text(e);
  }
}

bool key_ok(const std::string& sent, const std::string& wanted) {
  return !sent.empty() && (wanted.empty() || sent == wanted);
}

// The start of the next calendar month (UTC) after t.
long long next_month(double t) {
  std::time_t s = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  tm.tm_mday = 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  if (++tm.tm_mon == 12) tm.tm_mon = 0, ++tm.tm_year;
  return static_cast<long long>(timegm(&tm));
}

std::string iso_time(double t) {
  std::time_t s = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// CS2Cap's monthly quota.
struct Quota {
  std::mutex mu;
  long long limit = 0;
  long long used = 0;
  long long month = 0;  // the reset time of the month counted

  // Counts one request; false when the month is used up.
  bool spend(double now) {
    std::lock_guard<std::mutex> g(mu);
    roll(now);
    if (used >= limit) return false;
    ++used;
    return true;
  }
  HeaderList headers(double now) {
    std::lock_guard<std::mutex> g(mu);
    roll(now);
    return {{"X-RateLimit-Limit", std::to_string(limit)},
            {"X-RateLimit-Remaining", std::to_string(std::max(0LL, limit - used))},
            {"X-RateLimit-Reset", std::to_string(month)},
            {"X-RateLimit-Tier", "free"}};
  }

 private:
  void roll(double now) {
    long long m = next_month(now);
    if (m != month) month = m, used = 0;
  }
};

Reply steam_histogram(const World& world, const NameIds& ids, const Request& req, const Fault& f) {
  auto id_text = req.query_value("item_nameid").value_or("");
  const Item* it = nullptr;
  if (!id_text.empty() && id_text.size() < 16 && std::all_of(id_text.begin(), id_text.end(), ::isdigit))
    it = ids.item(std::stoll(id_text));
  if (!it) return json(404, {{"success", 0}, {"error", "unknown item_nameid"}});
  std::string cur = req.query_value("currency").value_or("1");
  if (cur != "1" && cur != "5") return json(400, {{"success", 0}, {"error", "currency not simulated"}});
  int currency = cur == "5" ? 5 : 1;
  Json doc = histogram(world, *it, currency, usd_rub(world, orv::clock().now()));
  if (f.shape == "no_success") doc["success"] = false;
  if (f.shape == "empty_ladder") doc["sell_order_graph"] = Json::array();
  if (f.shape == "text_numbers") {
    numbers_as_text(doc["sell_order_graph"]);
    numbers_as_text(doc["buy_order_graph"]);
  }
  if (f.shape == "list") doc = Json::array();
  return json(200, doc);
}

Reply steam_listing(const World& world, const Options& opts, std::string_view rest, const Fault& f) {
  std::string name = url_decode(rest);
  const Item* it = world.find(name);
  const double now = orv::clock().now();
  PageOptions o;
  o.currency = f.shape == "rub" ? 5 : f.shape == "eur" ? 3 : opts.steam_currency;
  o.rate = usd_rub(world, now);
  o.history = it != nullptr && f.shape != "no_history";
  o.raw_names = f.shape == "raw_names";
  o.far_key = f.shape == "far_key";
  o.bad_points = f.shape == "bad_points";
  if (it && f.shape == "other_names") {
    const auto& all = world.by_name();
    auto pos = std::find(all.begin(), all.end(), it);
    o.other = pos + 1 != all.end() ? *(pos + 1) : all.front();
  }
  if (!it) {
    // Steam answers an unknown item with a page that lists nothing.
    Item none;
    none.name.hash_name = name;
    o.history = false;
    return text(listing_page(world, none, now, o), "text/html; charset=utf-8");
  }
  return text(listing_page(world, *it, now, o), "text/html; charset=utf-8");
}

Reply cs2cap_prices(const World& world, const Options& opts, Quota& quota, const Request& req,
                    const Fault& f) {
  std::string auth = req.header("authorization");
  std::string sent = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "";
  if (!key_ok(sent, opts.cs2cap_key)) return json(401, {{"error", "invalid api key"}});
  const double now = orv::clock().now();
  if (!quota.spend(now)) {
    Reply r = json(429, {{"error", "monthly quota exceeded"}});
    r.headers.emplace_back("Retry-After", std::to_string(std::max(1LL, next_month(now) - (long long)now)));
    return r;
  }
  std::string name = req.query_value("market_hash_name").value_or("");
  Json items = Json::array();
  if (const Item* it = world.find(name)) {
    items.push_back({{"provider", "buff163"},
                     {"market_hash_name", name},
                     {"lowest_ask", std::llround(it->level * 70)},
                     {"quantity", it->count / 2},
                     {"last_updated", iso_time(now - 600)},
                     {"stale", false}});
    Json steam = {{"provider", "steam"},
                  {"market_hash_name", name},
                  {"lowest_ask", std::llround(it->ask * 100)},
                  {"quantity", it->count},
                  {"last_updated", iso_time(now - 120)},
                  {"stale", f.shape == "stale"}};
    if (f.shape == "no_ask") steam["lowest_ask"] = nullptr;
    items.push_back(std::move(steam));
  }
  if (f.shape == "text_numbers") numbers_as_text(items);
  Json doc = {{"items", std::move(items)}, {"currency", "USD"}};
  if (f.shape == "list") doc = Json::array();
  return json(200, doc);
}

Reply csfloat_listings(const World& world, const Options& opts, const Request& req, const Fault& f) {
  if (!key_ok(req.header("authorization"), opts.csfloat_key))
    return json(401, {{"message", "invalid api key"}});
  auto number = [&](const char* key, double fallback) {
    auto v = req.query_value(key);
    auto x = v ? numeric_text(*v) : std::nullopt;
    return x ? *x : fallback;
  };
  double limit = number("limit", 20);
  if (limit < 1 || limit > 50 || std::trunc(limit) != limit)
    return json(400, {{"message", "limit must be a whole number from 1 to 50"}});
  double lo = number("min_float", 0), hi = number("max_float", 1);
  Json data = Json::array();
  if (const Item* it = world.find(req.query_value("market_hash_name").value_or(""))) {
    for (const FloatOffer& o : float_offers(world, *it, true)) {
      if (o.flt < lo || o.flt > hi) continue;
      if (data.size() >= static_cast<size_t>(limit)) break;
      Json listing = {{"id", std::to_string(o.id)},
                      {"type", "buy_now"},
                      {"price", std::llround(o.usd * 100)},
                      {"state", "listed"},
                      {"item",
                       {{"market_hash_name", it->name.hash_name},
                        {"float_value", o.flt},
                        {"paint_index", o.paint_index},
                        {"is_stattrak", it->name.variant == "stattrak"},
                        {"is_souvenir", it->name.variant == "souvenir"}}}};
      if (f.shape == "no_price" && data.empty()) listing.erase("price");
      data.push_back(std::move(listing));
    }
  }
  if (f.shape == "text_numbers") numbers_as_text(data);
  if (f.shape == "bare_list") return json(200, data);
  return json(200, {{"data", std::move(data)}, {"cursor", nullptr}});
}

Reply market_call(const World& world, const Options& opts, const Request& req, std::string_view method,
                  const Fault& f) {
  if (!key_ok(req.query_value("key").value_or(""), opts.market_key))
    return json(200, {{"success", false}, {"error", "Bad KEY"}});
  if (f.shape == "success_false") return json(200, {{"success", false}, {"error", "internal error"}});
  const double now = orv::clock().now();
  const double rate = usd_rub(world, now);
  std::string currency = f.shape == "usd" ? "USD" : f.shape == "eur" ? "EUR" : "RUB";
  if (method == "get-money")
    return json(200, {{"money", currency == "RUB" ? 12345.67 : 150.25}, {"currency", currency}});
  if (method != "search-list-items-by-hash-name-all")
    return json(404, {{"success", false}, {"error", "method not found"}});
  auto names = req.query_values("list_hash_name[]");
  if (names.size() > 50) return json(200, {{"success", false}, {"error", "too many items, 50 at most"}});
  Json data = Json::object();
  for (const std::string& name : names) {
    const Item* it = world.find(name);
    if (!it || data.contains(name)) continue;
    Json offers = Json::array();
    for (const FloatOffer& o : float_offers(world, *it, false)) {
      double hundredths = currency == "RUB" ? std::round(o.usd * rate * 100) : std::round(o.usd * 100);
      char flt[32];
      std::snprintf(flt, sizeof flt, "%.12f", o.flt);
      offers.push_back({{"id", o.id},
                        {"price", static_cast<long long>(hundredths)},
                        {"class", std::to_string(o.id % 100000)},
                        {"instance", "0"},
                        {"extra", {{"float", f.shape == "no_float" ? std::string() : std::string(flt)}}}});
    }
    data[name] = std::move(offers);
  }
  // A PHP service sends an empty object as [].
  if (data.empty() || f.shape == "data_list") data = Json::array();
  Json doc = {{"success", true}, {"currency", currency}, {"data", std::move(data)}};
  if (f.shape == "no_currency") doc.erase("currency");
  return json(200, doc);
}

}  // namespace

void add_live_services(Simulator& sim) {
  const World& world = sim.world();
  const Options& opts = sim.options();
  auto ids = std::make_shared<const NameIds>(world, sim.dataset().nameids);
  auto quota = std::make_shared<Quota>();
  quota->limit = opts.cs2cap_limit;

  sim.add_service({.key = "steam",
                   .env = "STEAM",
                   .shaped = [&world, &opts, ids](const Request& req, std::string_view path, const Fault& f) {
                     if (path == "/market/itemordershistogram") return steam_histogram(world, *ids, req, f);
                     constexpr std::string_view listing = "/market/listings/730/";
                     if (path.substr(0, listing.size()) == listing)
                       return steam_listing(world, opts, path.substr(listing.size()), f);
                     return json(404, {{"error", "not found"}});
                   }});

  sim.add_service({.key = "nameids",
                   .env = "NAMEIDS",
                   .shaped = [ids](const Request&, std::string_view path, const Fault& f) {
                     if (path != "/data/CS2/item_names.json") return json(404, {{"error", "not found"}});
                     if (f.shape == "list") return text("[]");
                     if (f.shape == "not_json") return text("<html>rate limited</html>", "text/html");
                     return text(ids->text());
                   }});

  sim.add_service({.key = "cs2cap",
                   .env = "CS2CAP",
                   .shaped =
                       [&world, &opts, quota](const Request& req, std::string_view path, const Fault& f) {
                         if (path != "/v1/prices") return json(404, {{"error", "not found"}});
                         return cs2cap_prices(world, opts, *quota, req, f);
                       },
                   .headers = [quota](const Request&, int) { return quota->headers(orv::clock().now()); }});

  sim.add_service({.key = "csfloat",
                   .env = "CSFLOAT",
                   .shaped = [&world, &opts](const Request& req, std::string_view path, const Fault& f) {
                     if (path != "/api/v1/listings") return json(404, {{"message", "not found"}});
                     return csfloat_listings(world, opts, req, f);
                   }});

  sim.add_service({.key = "market_api",
                   .env = "MARKET_API",
                   .shaped = [&world, &opts](const Request& req, std::string_view path, const Fault& f) {
                     constexpr std::string_view api = "/api/v2/";
                     if (path.substr(0, api.size()) != api) return json(404, {{"error", "not found"}});
                     return market_call(world, opts, req, path.substr(api.size()), f);
                   }});
}

}  // namespace orv::sim
