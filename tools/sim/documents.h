// The synthetic market as the services send it, and as the price book keeps
// it in its cache files.
//
// - Market.CSGO price list: {"success": true, "time", "currency": "USD",
//   "items": [{"market_hash_name", "price", "volume"}]}, price and volume as
//   numeric text like the real list;
// - Steam bulk feed: {name: {"last_24h", "last_7d", "last_30d", "last_90d"}};
// - Skinstrack: {"data": {"items": [{"market_hash_name", "prices":
//   [{"provider": "steam", "price", "count", "meta": {"buy_order"}}, ...]}]}};
// - the daily rates: {"Date", ..., "Valute": {"USD": {"Nominal", "Value"}, ...}};
// - the sales cache (name -> {d7, d30, d90, last_sale, ts} or {none, ts}) and
//   the order-book cache (name -> {graph, ts, v: 2, bid, bid_qty}), stamped
//   shortly before `now` so that both load within their age limits at `now`.
//
// Every function is pure: the same world and `now` give the same bytes.
#pragma once

#include <filesystem>
#include <string>

#include "core/util/json.h"
#include "sim/world.h"

namespace orv::sim {

Json market_list(const World& w, double now);
Json steam_bulk(const World& w);
Json skinstrack(const World& w);
Json daily_rates(const World& w, double now);
// Roubles per US dollar of the day of `now`, as daily_rates() states it.
double usd_rub(const World& w, double now);
Json sales_cache(const World& w, double now);
Json depth_cache(const World& w, double now);

// The weighted median and range of the points of the last `days` days, as
// the price book reduces a sales history: {"n", "median", "min", "max"}.
Json sales_stats(const std::vector<SalePoint>& points, int days, double now);

// All documents at once, parsed, for benchmarks and tests.
struct Documents {
  Json market;
  Json steam_bulk;
  Json skinstrack;
  Json daily_rates;
  Json sales_cache;
  Json depth_cache;
};
Documents documents(const World& w, double now);

// The same documents as nlohmann::json, the sorted-map form the price
// book's readers take (apply_market, apply_steam_bulk, apply_skinstrack).
struct PlainDocuments {
  nlohmann::json market;
  nlohmann::json steam_bulk;
  nlohmann::json skinstrack;
  nlohmann::json daily_rates;
  nlohmann::json sales_cache;
  nlohmann::json depth_cache;
};
PlainDocuments plain_documents(const World& w, double now);

// Writes the documents into a data folder under the names the program keeps
// them: market_prices.json, steam_bulk.json, steam_skinstrack.json,
// cache_steam_sales_v2.json, cache_steam_depth.json. Throws on failure.
void write_data_folder(const World& w, const std::filesystem::path& dir, double now);

}  // namespace orv::sim
