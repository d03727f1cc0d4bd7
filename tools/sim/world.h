// The synthetic market: every market name of a skins dataset priced on
// Market.CSGO and on Steam, with volumes, bulk-feed prices, the lowest
// listing with its count and highest buy order, a sales history and an
// order-book ladder.
//
// Price levels start from real Steam prices (USD cents by market name) where
// a name has one; the rest is derived by seeded rules: missing wears from the
// skin's other wears, StatTrak and souvenir from the normal item, the second
// market, bids, counts and histories from the level. One seed gives the same
// world every time, and a name's values depend only on the seed, the name and
// (for derived levels) its own skin.
//
// Thread safety: a built World is immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/util/json.h"
#include "sim/names.h"

namespace orv::sim {

inline constexpr uint64_t kDefaultSeed = 20230906;

struct Item {
  MarketName name;
  double level = 0;         // the Steam price level in USD
  bool real_level = false;  // taken from the real price table
  // Market.CSGO
  double market_price = 0;  // USD, 3 decimals
  int market_volume = 0;
  // Steam: lowest listing, listings, highest buy order
  double ask = 0;
  int count = 0;
  std::optional<double> bid;
  int bid_qty = 0;
  // Steam bulk feed (null where the feed has no price)
  std::optional<double> last_24h, last_7d, last_30d, last_90d;
  // Sales history: units sold per day on average; no history at all
  double sales_per_day = 0;
  bool no_history = false;
};

struct SalePoint {
  double time = 0;
  double price_median = 0;
  int purchases = 0;
};

class World {
 public:
  // dataset: the skins dataset (JSON array). price_levels: the real price
  // table, {"prices": {name: cents}} or a bare {name: cents}; null for
  // none. Never throws for malformed items.
  static World build(const Json& dataset, const nlohmann::json* price_levels, uint64_t seed = kDefaultSeed);

  World() = default;
  World(World&&) = default;
  World& operator=(World&&) = default;
  // The indexes point into the items, so a World moves but never copies.
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  uint64_t seed() const { return seed_; }
  const std::vector<Item>& items() const { return items_; }
  // Items sorted by market name (byte order), as the lists are sent.
  const std::vector<const Item*>& by_name() const { return sorted_; }
  const Item* find(std::string_view hash_name) const;

  // The daily history points of the last 90 days up to now (oldest first);
  // days without a sale have no point.
  std::vector<SalePoint> sales_history(const Item& item, double now) const;
  // The Steam sell-order ladder: [price, cumulative count] ascending, its
  // first price the lowest listing and its last count the listing count.
  std::vector<std::pair<double, int>> ladder(const Item& item) const;

 private:
  uint64_t seed_ = kDefaultSeed;
  std::vector<Item> items_;
  std::vector<const Item*> sorted_;
  std::unordered_map<std::string_view, size_t> index_;
};

// Rounds to whole cents, at least the Steam floor of 0.03.
double steam_cents(double usd);

}  // namespace orv::sim
