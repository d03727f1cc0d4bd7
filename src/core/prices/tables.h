// The maps of the price book, keyed by market hash name, and the snapshot
// that holds them all.
//
// A PriceTables value is immutable once published: a refresh builds a whole
// new map and publishes a new snapshot that shares every other map with the
// old one; a single-entry write copies its map, replaces the entry and
// publishes. Readers keep the snapshot they started with, so they never see
// a map being filled and never lock.
//
// Every map looks names up by std::string_view without building a
// temporary std::string.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/prices/market_records.h"
#include "core/prices/records.h"

namespace orv {

// A name with its hash computed once, for callers that look one name up in
// several maps.
struct HashedName {
  std::string_view name;
  size_t hash;
};
inline bool operator==(const HashedName& a, const std::string& b) { return a.name == b; }
inline HashedName hashed(std::string_view h) { return HashedName{h, std::hash<std::string_view>{}(h)}; }

// Not noexcept on purpose: the standard library then keeps each key's hash in
// its node, so a look-up compares hashes before it touches a key's text.
struct ByNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  size_t operator()(const HashedName& k) const { return k.hash; }
};

template <class V>
using ByName = std::unordered_map<std::string, V, ByNameHash, std::equal_to<>>;

// Market.CSGO price list: USD price (always above 0) and volume.
struct MarketEntry {
  double price = 0;
  long long volume = 0;
};

// Steam bulk feed: a recent Steam price and whether it is of the last 24 hours.
struct BulkEntry {
  double price = 0;
  bool recent = false;
};

// Skinstrack list: lowest Steam listing and the number of listings.
struct ListingEntry {
  double price = 0;
  long long count = 0;
};

using MarketMap = ByName<MarketEntry>;
using SteamMap = ByName<LiveSteamEntry>;
using BulkMap = ByName<BulkEntry>;
using ListingMap = ByName<ListingEntry>;
using BidMap = ByName<double>;
using DepthMap = ByName<DepthEntry>;
using SalesMap = ByName<SalesEntry>;
using MarketOffersMap = ByName<MarketOffers>;
// CSFloat answers under csfloat_cache_key().
using FloatListingsMap = ByName<FloatListings>;
// Steam item name ids (always above 0) by market name.
using NameIdMap = ByName<long long>;

// One published generation of every map with the times of the bulk lists.
// No pointer is ever null. Times are Unix seconds, 0 meaning "no list".
struct PriceTables {
  std::shared_ptr<const MarketMap> market = std::make_shared<MarketMap>();
  long long market_time = 0;  // the list's own time, whole seconds
  std::shared_ptr<const SteamMap> steam = std::make_shared<SteamMap>();
  std::shared_ptr<const BulkMap> steam_bulk = std::make_shared<BulkMap>();
  double steam_bulk_time = 0;
  std::shared_ptr<const ListingMap> steam_list = std::make_shared<ListingMap>();
  std::shared_ptr<const BidMap> steam_bids = std::make_shared<BidMap>();
  double steam_list_time = 0;
  std::shared_ptr<const DepthMap> depth = std::make_shared<DepthMap>();
  std::shared_ptr<const SalesMap> sales = std::make_shared<SalesMap>();
  // Memory only: they start empty at every run.
  std::shared_ptr<const MarketOffersMap> market_offers = std::make_shared<MarketOffersMap>();
  std::shared_ptr<const FloatListingsMap> csfloat_cache = std::make_shared<FloatListingsMap>();
};

// The entry for a name, or nullptr.
template <class V>
const V* find_entry(const ByName<V>& m, std::string_view h) {
  if (m.empty()) return nullptr;
  auto it = m.find(h);
  return it == m.end() ? nullptr : &it->second;
}
template <class V>
const V* find_entry(const ByName<V>& m, const HashedName& k) {
  if (m.empty()) return nullptr;
  auto it = m.find(k);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace orv
