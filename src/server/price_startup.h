// The price book's part of the start-up sequence and of the price loop:
// the price-list jobs with their must-wait rule, the background refresh
// thread, the currency-rate holder with its first refresh, and the copy of
// the rate into the price book.
#pragma once

#include <functional>
#include <memory>

#include "server/app.h"

namespace orv {
class FX;
class PriceBook;
}  // namespace orv

namespace orv::server {

// Start-up steps 4 to 6. A list that is missing is fetched now with its stage
// text shown; a list that is only old, and the Skinstrack list, are refreshed
// one after another on a background thread. A failure adds
// "{prefix}: {message}" to the loading warnings.
void run_price_jobs(App& app, const std::shared_ptr<PriceBook>& book);

// Start-up steps 7 and 8: builds the rate holder on the book's settings,
// publishes it as app.fxr and runs its first refresh: in the background when
// a daily rate is cached, else now with its stage text. Without a cached
// rate a failure adds a loading warning.
std::shared_ptr<FX> start_rate(App& app, const std::shared_ptr<PriceBook>& book);

// A price list as the loading warnings name it.
struct PriceList {
  const char* source;  // the warning's source
  const char* prefix;  // "{prefix}: {message}" when its refresh fails
};
extern const PriceList MARKET_LIST, STEAM_BULK_LIST, SKINSTRACK_LIST;

// Runs a refresh of the list and keeps its warning current: a failure sets
// "{prefix}: {message}" (and is rethrown), a success clears it.
void refresh_reported(App& app, const PriceList& list, const std::function<void()>& refresh);

// One pass of the price loop: Skinstrack (unforced) when a key is set, the
// Market.CSGO list when older than 3600 s, the bulk feed when older than
// 43200 s. A failure goes to the error log and the list's warning; the next
// pass tries again.
void refresh_old_price_lists(App& app, PriceBook& book);

}  // namespace orv::server
