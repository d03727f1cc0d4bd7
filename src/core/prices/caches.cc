// The price book's files: everything it loads at construction, and the
// caches of the live Steam maps it writes back.
//
// Loading never fails: a missing or damaged file leaves its map empty (and
// its time 0). The cache files are one JSON object from market name to
// record, UTF-8 without indentation, names sorted.
#include <algorithm>
#include <vector>

#include "core/data/data_dir.h"
#include "core/prices/feed_docs.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

using prices::PlainJson;

const char* const kSalesCache = "cache_steam_sales_v2.json";
const char* const kDepthCache = "cache_steam_depth.json";
const char* const kSteamPrices = "steam_prices.json";

std::optional<PlainJson> read_doc(const char* name) {
  auto bytes = read_file(data_path(name));
  if (!bytes) return std::nullopt;
  try {
    return prices::parse_plain(*bytes);
  } catch (const std::exception& e) {
    // A damaged cache file is skipped: the list is downloaded again.
    log_failure(std::string("reading the cached ") + name, e);
    return std::nullopt;
  }
}

// Records of a cache file younger than max_age (an entry without a time
// counts as 0 and is dropped).
template <class Entry>
ByName<Entry> read_records(const char* name, double now, double max_age) {
  ByName<Entry> out;
  auto doc = read_doc(name);
  if (!doc || !doc->is_object()) return out;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    auto e = Entry::from_json(it.value());
    if (e && now - e->ts < max_age) out.insert_or_assign(it.key(), std::move(*e));
  }
  return out;
}

template <class Map>
std::string records_text(const Map& m) {
  std::vector<const typename Map::value_type*> rows;
  rows.reserve(m.size());
  for (const auto& kv : m) rows.push_back(&kv);
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::string out = "{";
  for (const auto* kv : rows) {
    if (out.size() > 1) out += ',';
    out += dump_compact(Json(kv->first));
    out += ':';
    out += dump_compact(kv->second.to_json());
  }
  out += '}';
  return out;
}

}  // namespace

void PriceBook::load_cache() {
  PriceTables t;
  const double now = orv::clock().now();
  t.sales = std::make_shared<const SalesMap>(read_records<SalesEntry>(kSalesCache, now, SALES_MAX_AGE));
  t.depth = std::make_shared<const DepthMap>(read_records<DepthEntry>(kDepthCache, now, DEPTH_MAX_AGE));
  {
    MutexLock g(cache_save_mu_);
    last_cache_save_ = now;
  }

  try {
    if (auto doc = read_doc("market_prices.json")) {
      auto list = prices::read_market_list(*doc, now);
      t.market = std::make_shared<const MarketMap>(std::move(list.items));
      t.market_time = list.time;
    }
  } catch (const std::exception& e) {
    log_failure("reading the cached market_prices.json", e);
  }
  try {
    if (auto doc = read_doc("steam_bulk.json")) {
      t.steam_bulk = std::make_shared<const BulkMap>(prices::read_steam_bulk(*doc));
      t.steam_bulk_time = file_mtime(data_path("steam_bulk.json")).value_or(0);
    }
  } catch (const std::exception& e) {
    log_failure("reading the cached steam_bulk.json", e);
  }
  try {
    if (auto doc = read_doc("steam_skinstrack.json")) {
      auto list = prices::read_skinstrack(*doc);
      t.steam_list = std::make_shared<const ListingMap>(std::move(list.listings));
      t.steam_bids = std::make_shared<const BidMap>(std::move(list.bids));
      t.steam_list_time = file_mtime(data_path("steam_skinstrack.json")).value_or(0);
    }
  } catch (const std::exception& e) {
    log_failure("reading the cached steam_skinstrack.json", e);
  }
  // The live Steam map is loaded whole: freshness is judged per look-up.
  if (auto doc = read_doc(kSteamPrices); doc && doc->is_object()) {
    SteamMap steam;
    for (auto it = doc->begin(); it != doc->end(); ++it)
      if (auto e = LiveSteamEntry::from_json(it.value())) steam.insert_or_assign(it.key(), std::move(*e));
    t.steam = std::make_shared<const SteamMap>(std::move(steam));
  }
  update_tables([&](PriceTables& cur) { cur = std::move(t); });
}

void PriceBook::save_steam_cache(bool force) {
  MutexLock g(cache_save_mu_);
  const double now = orv::clock().now();
  if (!force && now - last_cache_save_ < CACHE_SAVE_SPACING) return;
  last_cache_save_ = now;
  // The snapshot's maps never change, so fetches go on while they are written.
  auto t = tables();
  try {
    write_file_atomic(data_path(kSalesCache), records_text(*t->sales));
  } catch (const std::exception& e) {
    log_failure("saving the sales cache", e);
  }
  try {
    write_file_atomic(data_path(kDepthCache), records_text(*t->depth));
  } catch (const std::exception& e) {
    log_failure("saving the depth cache", e);
  }
}

void PriceBook::save_steam() {
  MutexLock g(steam_save_mu_);
  write_file_atomic(data_path(kSteamPrices), records_text(*tables()->steam));
}

PriceBook::CacheSize PriceBook::steam_cache_size() const {
  auto t = tables();
  return CacheSize{t->sales->size(), t->depth->size()};
}

}  // namespace orv
