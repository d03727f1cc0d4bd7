// Records of the keyed market services (CS2Cap, the Market.CSGO web API,
// CSFloat) as the price book hands them out and caches them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace orv {

// One Market.CSGO offer: price in USD and its float, when the offer gives one.
struct MarketOffer {
  double price = 0;
  std::optional<double> flt;
  std::string id;  // the offer's id on the market; empty when it sent none usable
};

// The offers of one name, ascending price, and when they were fetched.
struct MarketOffers {
  std::vector<MarketOffer> offers;
  double ts = 0;
};

// CSFloat buy-now listings: prices in USD ascending, the float of each in the
// same order (none where a listing gives none), and when they were fetched.
struct FloatListings {
  std::vector<double> prices;
  std::vector<std::optional<double>> floats;
  std::vector<std::string> ids;  // the listing ids, in the same order (empty text where none)
  std::vector<int> paint_indexes;  // the items' paint indexes, in the same order (0 where none)
  double ts = 0;
  Json to_json() const;  // {"prices", "floats", "ts"}
};

// What a float range costs over the same name without bounds.
struct FloatPremium {
  double lo = 0, hi = 0;
  long long need_count = 0;  // listings within the bounds
  long long any_count = 0;   // listings without bounds
  std::optional<double> need_avg, any_avg;
  std::optional<double> factor;    // need_avg / any_avg, at least 1.0; none unless both are set and not zero
  std::optional<double> need_min;  // the cheapest price within the bounds, when there is one
  // {"lo", "hi", "need_count", "any_count", "need_avg", "any_avg", "factor"}
  // and "need_min" only when set.
  Json to_json() const;
};

// The CS2Cap quota as its last answer told it, from the settings.
struct QuotaInfo {
  std::optional<long long> remaining, limit, reset;
  std::optional<std::string> tier;
  bool has_key = false;
  Json to_json() const;  // {"remaining", "limit", "reset", "tier", "has_key"}, null where unknown
};

// The query of a request: names and values in order, names may repeat.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The query encoded as a form: a blank becomes "+", everything but letters,
// digits and "_.-~" is percent-encoded as UTF-8.
std::string form_encode(const QueryParams& params);

// The cache key of a CSFloat answer: the name, each bound rounded to 4
// decimals (or none) and the count asked for.
std::string csfloat_cache_key(std::string_view h, std::optional<double> lo, std::optional<double> hi,
                              long long n);

}  // namespace orv
