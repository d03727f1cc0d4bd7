// The currency-rate holder: roubles per US dollar and the display currency.
//
// The daily rate comes from the Central Bank of Russia's daily rates
// (service "CBR", path /daily_json.js) and is cached in fx.json for six
// hours; a manual rate in the settings (`fx_manual`) wins over it. All
// amounts stay in dollars; the rate only converts for display and for
// market data quoted in roubles.
//
// Thread safety: every member may be called from any thread. The daily rate,
// its date and its time are replaced together in one step, so
// a reader never sees a new rate with an old date.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/data/settings.h"
#include "core/util/json.h"
#include "core/util/mutex.h"
#include "core/util/single_flight.h"

namespace orv {

inline constexpr double FX_MAX_AGE = 21600;  // a cached daily rate younger than this is not fetched again
inline constexpr double FX_TIMEOUT = 30;

// The dollar's rate in a daily-rates document: Valute.USD.Value over its
// Nominal, with the document's date (its first 10 characters). Throws
// AppError when the document holds no rate, or one outside 10 to 1000
// roubles (a sign error, a wrong nominal, a shifted decimal point).
struct CbrRate {
  double rate = 0;
  std::string date;
};
CbrRate read_cbr_rate(const Json& doc);

class FX {
 public:
  // Loads fx.json when it holds all of `rate`, `date` and `time`.
  explicit FX(std::shared_ptr<Settings> settings);

  // Fetches the daily rate unless a non-zero one is younger than 6 hours
  // (always when forced), then writes fx.json. On failure the held values
  // stay and the error reaches the caller.
  void refresh(bool force = false);

  // The `currency` setting when set, else "RUB" under the Russian interface
  // and "USD" otherwise.
  std::string currency() const;
  // `fx_manual` when set and not zero.
  std::optional<double> manual() const;
  // The rate in use: manual, else the daily rate, else 0.0 (no rate).
  double rate() const;
  // The daily rate, its date (year-month-day) and the Unix time of its fetch.
  std::optional<double> cbr() const;
  std::optional<std::string> cbr_date() const;
  double cbr_time() const;
  // {"currency", "rate", "cbr", "cbr_date", "manual"} for the status route.
  Json info() const;

  const std::shared_ptr<Settings> settings;

 private:
  struct Daily {
    double rate = 0;
    std::string date;
    double time = 0;
  };
  std::shared_ptr<const Daily> daily() const;
  void set_daily(std::shared_ptr<const Daily> d);
  mutable Mutex mu_;  // guards daily_; covers only the pointer copy
  // A refresh asked for while one runs joins it: one download for both.
  SingleFlight<bool> flight_;
  void refresh_now(bool force);
  std::shared_ptr<const Daily> daily_ GUARDED_BY(mu_);
};

}  // namespace orv
