// The answers of the live services over the synthetic market: Steam's order
// histogram and listing page, the name-id map, CS2Cap prices, CSFloat
// listings and Market.CSGO offers with floats.
//
// Every function is pure: the same world, item and `now` give the same
// bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/util/json.h"
#include "sim/world.h"

namespace orv::sim {

// Steam item name ids: the real map of the dataset where it has one, with an
// id made up (from 800000000 on) for every market name of the world it
// lacks. Immutable once built.
class NameIds {
 public:
  NameIds(const World& w, const std::optional<nlohmann::json>& real);
  // The map as served: the real map's names and the made-up ones.
  const std::string& text() const { return text_; }
  std::optional<long long> id_of(std::string_view name) const;
  const Item* item(long long id) const;

 private:
  std::string text_;
  std::unordered_map<std::string, long long> ids_;
  std::unordered_map<long long, const Item*> items_;
};

// The order histogram of an item in Steam's currency 1 (USD) or 5 (roubles
// at `rate`, kopecks kept): {"success": 1, "sell_order_graph": [[price,
// cumulative count, text], ...], "buy_order_graph": [...] (highest bid
// first), "highest_buy_order", "lowest_sell_order" (hundredths as text), the
// tables and summaries, price prefix and suffix}.
Json histogram(const World& w, const Item& it, int currency, double rate);

// How a listing page is made.
struct PageOptions {
  int currency = 1;         // the history's currency code: 1 USD, 5 RUB (at `rate`), others as USD numbers
  double rate = 0;          // roubles per dollar for currency 5
  bool history = true;      // false: the page shows no history at all
  bool raw_names = false;   // non-ASCII in names as it is (Steam escapes it as \\uXXXX)
  bool far_key = false;     // the query key more than 5000 characters after the price block
  bool bad_points = false;  // one point without its median price
  const Item* other = nullptr;  // a second history on the page, before the item's own
  size_t filler = 24000;        // bytes of listing rows around the data (a real page is larger)
};

// The item's listing page: HTML whose script holds the page data as JSON
// text inside a JavaScript string, the sales history of the last 90 days
// among it, escaped as Steam escapes it.
std::string listing_page(const World& w, const Item& it, double now, const PageOptions& o);

// Offers of an item with floats inside its wear's float range (and the
// skin's), the cheapest near the low end of the range costing most:
// Market.CSGO offers (around its price) or CSFloat listings (around the
// Steam ask). Ascending price.
struct FloatOffer {
  double usd = 0;
  double flt = 0;
  uint64_t id = 0;
  int paint_index = 0;  // CSFloat's: the item's paint index, which names a Doppler's phase
};
std::vector<FloatOffer> float_offers(const World& w, const Item& it, bool csfloat);

// The float range of a wear name ("" and unknown: 0 to 1).
std::pair<double, double> wear_range(std::string_view wear);

}  // namespace orv::sim
