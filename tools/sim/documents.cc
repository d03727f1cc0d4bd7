#include "sim/documents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/util/fs.h"
#include "sim/rng.h"

namespace orv::sim {

namespace {

using Plain = nlohmann::json;

enum Salt : uint64_t { kStampSalt = 5, kRatesSalt = 6, kProviderSalt = 7 };

std::string fixed(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

double cents(double x) { return std::round(x * 100.0) / 100.0; }

// Objects keyed by market name hold thousands of members. The order-keeping
// Json checks every insert by a linear scan, and its (const key, value)
// pairs are copied deeply when its vector grows; so room is reserved first
// and names, already unique, are appended unchecked. The plain map needs
// neither.
template <class J>
J names_object(size_t n) {
  J obj = J::object();
  if constexpr (std::is_same_v<J, Json>) obj.template get_ref<typename J::object_t&>().reserve(n);
  return obj;
}
template <class J>
void append(J& obj, const std::string& key, J value) {
  if constexpr (std::is_same_v<J, Json>)
    obj.template get_ref<typename J::object_t&>().emplace_back(key, std::move(value));
  else
    obj.emplace(key, std::move(value));
}

template <class J>
J opt(const std::optional<double>& v) {
  return v ? J(*v) : J(nullptr);
}

// "2024-03-05" of a Unix time in Moscow (UTC+3), where the rates are set.
std::string moscow_date(double t) {
  std::time_t s = static_cast<std::time_t>(t + 3 * 3600);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

template <class J>
J market_list_as(const World& w, double now) {
  J items = J::array();
  for (const Item* it : w.by_name())
    items.push_back({{"market_hash_name", it->name.hash_name},
                     {"price", fixed(it->market_price, 3)},
                     {"volume", std::to_string(it->market_volume)}});
  return {{"success", true},
          {"time", static_cast<long long>(now)},
          {"currency", "USD"},
          {"items", std::move(items)}};
}

template <class J>
J steam_bulk_as(const World& w) {
  J out = names_object<J>(w.by_name().size());
  for (const Item* it : w.by_name())
    append<J>(out, it->name.hash_name,
              {{"last_24h", opt<J>(it->last_24h)},
               {"last_7d", opt<J>(it->last_7d)},
               {"last_30d", opt<J>(it->last_30d)},
               {"last_90d", opt<J>(it->last_90d)}});
  return out;
}

template <class J>
J skinstrack_as(const World& w) {
  J items = J::array();
  for (const Item* it : w.by_name()) {
    Rng r(w.seed(), it->name.hash_name, kProviderSalt);
    J prices = J::array();
    prices.push_back({{"provider", "steam"},
                      {"price", it->ask},
                      {"count", it->count},
                      {"meta", {{"buy_order", opt<J>(it->bid)}}}});
    // Other providers carry their own prices; the program reads only Steam's.
    prices.push_back({{"provider", "buff163"},
                      {"price", cents(it->level * r.uniform(0.62, 0.8))},
                      {"count", std::max(1, static_cast<int>(it->count * r.uniform(0.5, 2.0)))},
                      {"meta", J::object()}});
    prices.push_back({{"provider", "csfloat"},
                      {"price", cents(it->level * r.uniform(0.75, 0.95))},
                      {"count", std::max(0, static_cast<int>(it->count * r.uniform(0.0, 0.4)))},
                      {"meta", J::object()}});
    items.push_back({{"market_hash_name", it->name.hash_name}, {"prices", std::move(prices)}});
  }
  return {{"data", {{"items", std::move(items)}}}};
}

template <class J>
J daily_rates_as(const World& w, double now) {
  std::string today = moscow_date(now);
  std::string yesterday = moscow_date(now - 86400);
  Rng r(w.seed(), today, kRatesSalt);
  double usd = std::round(r.uniform(78.0, 96.0) * 10000.0) / 10000.0;  // usd_rub()
  auto entry = [&](const char* id, const char* num, const char* code, int nominal, const char* name,
                   double value) {
    double prev = std::round(value * r.uniform(0.99, 1.01) * 10000.0) / 10000.0;
    return J{{"ID", id},     {"NumCode", num}, {"CharCode", code}, {"Nominal", nominal},
             {"Name", name}, {"Value", value}, {"Previous", prev}};
  };
  J valute = J::object();
  valute["AMD"] = entry("R01060", "051", "AMD", 100, "Армянских драмов", std::round(usd * 25.5) / 100.0);
  valute["USD"] = entry("R01235", "840", "USD", 1, "Доллар США", usd);
  valute["EUR"] = entry("R01239", "978", "EUR", 1, "Евро", std::round(usd * 1.08 * 10000.0) / 10000.0);
  valute["CNY"] =
      entry("R01375", "156", "CNY", 1, "Китайский юань", std::round(usd / 7.2 * 10000.0) / 10000.0);
  return {{"Date", today + "T11:30:00+03:00"},
          {"PreviousDate", yesterday + "T11:30:00+03:00"},
          {"Timestamp", yesterday + "T20:00:00+03:00"},
          {"Valute", std::move(valute)}};
}

// Points sorted by price, then by units: the order of the weighted median.
std::vector<SalePoint> by_price(std::vector<SalePoint> points) {
  std::sort(points.begin(), points.end(), [](const SalePoint& a, const SalePoint& b) {
    return a.price_median != b.price_median ? a.price_median < b.price_median : a.purchases < b.purchases;
  });
  return points;
}

template <class J>
J stats_of_sorted(const std::vector<SalePoint>& sorted, int days, double now) {
  double since = now - days * 86400.0;
  long long n = 0;
  const SalePoint *lo = nullptr, *hi = nullptr;
  for (const SalePoint& p : sorted)
    if (p.time >= since && p.purchases != 0) {
      n += p.purchases;
      if (!lo) lo = &p;
      hi = &p;
    }
  J out = J::object();
  out["n"] = n;
  if (n == 0) {
    out["median"] = nullptr;
    out["min"] = nullptr;
    out["max"] = nullptr;
    return out;
  }
  double median = hi->price_median, run = 0;
  for (const SalePoint& p : sorted) {
    if (p.time < since || p.purchases == 0) continue;
    run += p.purchases;
    if (run >= n / 2.0) {
      median = p.price_median;
      break;
    }
  }
  out["median"] = median;
  out["min"] = lo->price_median;
  out["max"] = hi->price_median;
  return out;
}

template <class J>
J sales_cache_as(const World& w, double now) {
  J out = names_object<J>(w.by_name().size());
  for (const Item* it : w.by_name()) {
    Rng r(w.seed(), it->name.hash_name, kStampSalt);
    double ts = now - std::floor(r.uniform(60.0, 6 * 3600.0));
    if (it->no_history) {
      append<J>(out, it->name.hash_name, {{"none", true}, {"ts", ts}});
      continue;
    }
    std::vector<SalePoint> points = w.sales_history(*it, ts);
    J last_sale = nullptr;
    for (const SalePoint& p : points)
      if (p.purchases)
        last_sale = std::max(last_sale.is_null() ? 0.0 : last_sale.template get<double>(), p.time);
    std::vector<SalePoint> sorted = by_price(std::move(points));
    J entry = J::object();
    entry["d7"] = stats_of_sorted<J>(sorted, 7, ts);
    entry["d30"] = stats_of_sorted<J>(sorted, 30, ts);
    entry["d90"] = stats_of_sorted<J>(sorted, 90, ts);
    entry["last_sale"] = std::move(last_sale);
    entry["ts"] = ts;
    append<J>(out, it->name.hash_name, std::move(entry));
  }
  return out;
}

template <class J>
J depth_cache_as(const World& w, double now) {
  J out = names_object<J>(w.by_name().size());
  for (const Item* it : w.by_name()) {
    Rng r(w.seed(), it->name.hash_name, kStampSalt);
    r.next();
    double ts = now - std::floor(r.uniform(30.0, 900.0));
    J graph = J::array();
    for (const auto& [price, cum] : w.ladder(*it)) {
      J point = J::array();
      point.push_back(price);
      point.push_back(cum);
      graph.push_back(std::move(point));
    }
    J entry = J::object();
    entry["graph"] = std::move(graph);
    entry["ts"] = ts;
    entry["v"] = 2;
    entry["bid"] = opt<J>(it->bid);
    entry["bid_qty"] = it->bid_qty;
    append<J>(out, it->name.hash_name, std::move(entry));
  }
  return out;
}

}  // namespace

Json market_list(const World& w, double now) { return market_list_as<Json>(w, now); }
Json steam_bulk(const World& w) { return steam_bulk_as<Json>(w); }
Json skinstrack(const World& w) { return skinstrack_as<Json>(w); }
Json daily_rates(const World& w, double now) { return daily_rates_as<Json>(w, now); }

double usd_rub(const World& w, double now) {
  Rng r(w.seed(), moscow_date(now), kRatesSalt);
  return std::round(r.uniform(78.0, 96.0) * 10000.0) / 10000.0;
}
Json sales_cache(const World& w, double now) { return sales_cache_as<Json>(w, now); }
Json depth_cache(const World& w, double now) { return depth_cache_as<Json>(w, now); }

Json sales_stats(const std::vector<SalePoint>& points, int days, double now) {
  return stats_of_sorted<Json>(by_price(points), days, now);
}

Documents documents(const World& w, double now) {
  return {market_list(w, now), steam_bulk(w),       skinstrack(w),
          daily_rates(w, now), sales_cache(w, now), depth_cache(w, now)};
}

PlainDocuments plain_documents(const World& w, double now) {
  return {market_list_as<Plain>(w, now), steam_bulk_as<Plain>(w),       skinstrack_as<Plain>(w),
          daily_rates_as<Plain>(w, now), sales_cache_as<Plain>(w, now), depth_cache_as<Plain>(w, now)};
}

void write_data_folder(const World& w, const std::filesystem::path& dir, double now) {
  Documents d = documents(w, now);
  write_file_atomic(dir / "market_prices.json", dump_compact(d.market));
  write_file_atomic(dir / "steam_bulk.json", dump_compact(d.steam_bulk));
  write_file_atomic(dir / "steam_skinstrack.json", dump_compact(d.skinstrack));
  write_file_atomic(dir / "cache_steam_sales_v2.json", dump_compact(d.sales_cache));
  write_file_atomic(dir / "cache_steam_depth.json", dump_compact(d.depth_cache));
}

}  // namespace orv::sim
