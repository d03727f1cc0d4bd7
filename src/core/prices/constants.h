// Tunable constants of the price book (seconds unless named otherwise).
#pragma once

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

}  // namespace orv
