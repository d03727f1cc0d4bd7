// The price book's records: the quotes it hands out, the entries of its live
// maps, and the words that name sources and sell modes.
//
// Quotes are plain values (no JSON) so the scanner can ask for millions of
// them without allocating. The entries of the live maps have JSON forms that
// are exactly the ones stored in the cache files (steam_prices.json,
// cache_steam_depth.json, cache_steam_sales_v2.json). Readers of those files
// use nlohmann::json (a sorted map), whose look-ups stay fast on documents
// with tens of thousands of names; the written forms keep their field order.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace orv {

// Where a buy or sell price may come from ("market", "steam", "best"; "order"
// for buying only through a Steam buy order).
enum class Source { market, steam, best, order };
std::optional<Source> parse_source(std::string_view word);
std::string_view to_word(Source s);

// How Steam sell prices are chosen. `other` stands for any unknown word held
// by the setting: it prices a listing like "ask" and a bulk estimate like the
// other modes.
enum class SellMode { history, bid, ask, hist_opt, other };
// Exactly "history", "bid", "ask" or "hist_opt".
std::optional<SellMode> parse_sell_mode(std::string_view word);
// The setting's text: empty gives "history", an unknown word `other`.
SellMode sell_mode_from_setting(std::string_view text);
std::string_view to_word(SellMode m);  // `other` gives "ask"

// The label a quote carries: Market.CSGO list, a real Steam listing, an
// estimate from the Steam bulk feed, the user's own Steam buy order, or the
// user's own price.
enum class QuoteSource { market, steam, steam_estimate, steam_order, own };
std::string_view to_word(QuoteSource s);  // "market", "steam", "steam~", "steam_order", "своя"
std::optional<QuoteSource> parse_quote_source(std::string_view word);

struct BuyQuote {
  double price = 0;      // USD per unit
  long long volume = 0;  // offers or listings; 10 or 1 for a bulk estimate
  QuoteSource source = QuoteSource::market;
};

struct QuoteDetail {
  std::optional<double> ask;  // the listing the quote started from; none for a bulk estimate
  std::optional<double> bid;  // the highest buy order
  bool guess = false;         // an estimate (0.85 × ask without a bid, or a bulk price)
  bool history = false;       // from the sales history
  // {"ask", "bid"} plus "guess" / "history" only when true.
  Json to_json() const;
};

struct SellQuote {
  double net = 0;    // what the seller receives: gross × (1 − fee)
  double gross = 0;  // sale price before the fee
  long long volume = 0;
  QuoteSource source = QuoteSource::market;
  QuoteDetail detail;
};

struct BidInfo {
  double bid = 0;
  std::optional<long long> qty;  // none when the source gives no quantity
  bool live = false;             // from a fresh order histogram
  std::optional<double> age;     // seconds since the data was fetched
  Json to_json() const;          // {"bid", "qty", "live", "age"}
};

// One entry of the live Steam price map.
struct LiveSteamEntry {
  std::optional<double> price;  // lowest listing; none when nothing was listed
  long long volume = 0;         // listings
  double ts = 0;                // whole Unix seconds of the fetch; 0 when unknown
  std::optional<Json> updated;  // the service's own time stamp, kept as received
  std::optional<double> bid;    // highest buy order, from an order histogram

  Json to_json() const;
  // Tolerant: nullopt only when v is no object.
  static std::optional<LiveSteamEntry> from_json(const nlohmann::json& v);
};

// A point of a sell-order ladder: price and cumulative count.
using LadderPoint = std::pair<double, long long>;

// One Steam order histogram.
struct DepthEntry {
  std::vector<LadderPoint> graph;  // ascending price
  double ts = 0;                   // Unix seconds of the fetch
  std::optional<long long> v;      // format version; entries without v = 2 are fetched again
  bool has_bid = false;            // the record carries a `bid` field (a null one counts)
  std::optional<double> bid;       // highest buy order
  long long bid_qty = 0;

  Json to_json() const;
  static std::optional<DepthEntry> from_json(const nlohmann::json& v);
};

struct SalesStats {
  long long n = 0;  // units sold in the window
  std::optional<double> median, min, max;

  Json to_json() const;
  static SalesStats from_json(const nlohmann::json& v);
};

// One Steam sales history, or the empty form (`none`): the page was read and
// held no history for the name.
struct SalesEntry {
  bool none = false;
  double ts = 0;
  SalesStats d7, d30, d90;
  std::optional<double> last_sale;

  Json to_json() const;
  static std::optional<SalesEntry> from_json(const nlohmann::json& v);
};

}  // namespace orv
