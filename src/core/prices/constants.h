// Tunable constants of the price book (seconds unless named otherwise).
#pragma once

#include <cstddef>

namespace orv {

// Share of a sale that each market keeps.
struct Fees {
  double market = 0.05;
  double steam = 0.13;
};
inline constexpr Fees DEFAULT_FEES{0.05, 0.13};

inline constexpr double STEAM_MAX_AGE = 3600;   // a live Steam entry younger than this is fresh
inline constexpr long long MIN_SALES_30D = 5;   // fewest units sold in 30 days for a history price
inline constexpr double DEPTH_MAX_AGE = 1800;   // an order histogram younger than this is live
inline constexpr double SALES_MAX_AGE = 43200;  // a sales history younger than this is reused
// Four times SALES_MAX_AGE is the oldest history that still prices.
inline constexpr double SALES_PRICE_MAX_AGE = 4 * SALES_MAX_AGE;
// Steam sell price from an ask without a bid, and from the bulk feed in
// every mode but "ask".
inline constexpr double GUESS_FACTOR = 0.85;
// A bulk price below this share of the Market.CSGO price is not offered as a
// Steam buy price.
inline constexpr double BULK_TRUST_FLOOR = 0.7;
// Raise of a buy order over the highest bid: one kopeck in dollars with a
// rate, else this.
inline constexpr double PRICE_STEP_NO_RATE = 0.0002;

// Bulk lists.
inline constexpr double MARKET_LIST_TIMEOUT = 120;
inline constexpr double STEAM_BULK_TIMEOUT = 180;
inline constexpr double SKINSTRACK_TIMEOUT = 180;
inline constexpr double SKINSTRACK_AUTO_AGE = 64800;  // an unforced refresh waits this long
inline constexpr double SKINSTRACK_MIN_AGE = 3600;    // a forced one this long
inline constexpr long long SKINSTRACK_MONTHLY = 50;   // downloads per calendar month
inline constexpr double CACHE_SAVE_SPACING = 15;      // between unforced cache writes

// Steam live data: order histograms and listing pages.
inline constexpr double DEPTH_DELAY = 3.0;                    // least spacing of histogram requests
inline constexpr double SALES_DELAY = 6.0;                    // least spacing of listing-page requests
inline constexpr double NAMEIDS_MAX_AGE = 604800;             // a name-id file younger than this is kept
inline constexpr double STEAM_RATE_WAITS[] = {60, 120, 180};  // after a 429 in attempts 0, 1, 2
inline constexpr double STEAM_ERROR_WAITS[] = {3, 8};         // after a 5xx in attempts 0, 1
inline constexpr int STEAM_ATTEMPTS = 4;
inline constexpr double CANCEL_SLICE = 0.25;        // longest sleep between two cancel checks
inline constexpr size_t SALES_BLOCK_WINDOW = 5000;  // characters after a price block that hold its name
inline constexpr int STEAM_USD = 1;                 // Steam currency codes
inline constexpr int STEAM_RUB = 5;

// Keyed market services.
inline constexpr double CS2CAP_DELAY = 3.2;           // least spacing of CS2Cap requests
inline constexpr double STEAM_DELAY = CS2CAP_DELAY;   // the same, as the status answer names it
inline constexpr double CS2CAP_WAIT_CEILING = 120;    // a longer Retry-After: the month is used up
inline constexpr double CS2CAP_DEFAULT_WAIT = 60;     // a 429 without Retry-After
inline constexpr int CS2CAP_RATE_REPEATS = 3;         // repeats after 429 answers within the ceiling
inline constexpr double CSFLOAT_DELAY = 1.5;          // least spacing of CSFloat requests
inline constexpr double CSFLOAT_MAX_AGE = 1200;       // a CSFloat answer younger than this is reused
inline constexpr int CSFLOAT_MAX_LIMIT = 50;          // the most listings one request asks for
inline constexpr double MARKET_OFFERS_MAX_AGE = 600;  // Market.CSGO offers younger than this are reused
inline constexpr size_t MARKET_OFFERS_CHUNK = 40;     // names per Market.CSGO request
inline constexpr const char* SERVICE_USER_AGENT = "orvane/1.0";  // Skinstrack, CS2Cap and CSFloat
// The market name each new key is tested with.
inline constexpr const char* KEY_TEST_NAME = "AK-47 | Redline (Field-Tested)";

// Network time-outs of the live services, in seconds. A price book holds its
// own copy (PriceBook::set_timeouts), so tests can shorten them.
struct NetTimeouts {
  double nameids = 60;
  double depth = 30;
  double sales = 40;
  double cs2cap = 30;
  double csfloat = 30;
  double market_api = 30;
  double market_offers = 60;
  double skinstrack = SKINSTRACK_TIMEOUT;
};

}  // namespace orv
