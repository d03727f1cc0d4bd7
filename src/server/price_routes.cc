#include "server/price_routes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "server/price_startup.h"
#include "server/price_status.h"

namespace orv::server {

namespace {

std::shared_ptr<PriceBook> book_of(App& app) {
  auto book = app.prices.get();
  if (!book) throw AppError("Цены ещё не загружены");
  return book;
}

// A fee fraction from the body: a number (a blank or a word is refused),
// clamped to 0 to 0.5.
double fee_value(const Json& body, const char* name, double current) {
  return std::clamp(number_field(body, name, current, -1e9, 1e9), 0.0, 0.5);
}

// Fees and the outlier cap live in memory only: every start begins with the
// defaults.
JsonReply post_fees(App& app, const Request&, const Json& body) {
  auto book = book_of(app);
  Fees f = book->fees();
  f.market = fee_value(body, "market", f.market);
  f.steam = fee_value(body, "steam", f.steam);
  book->set_fees(f);
  if (const Json* c = field(body, "cap_outliers")) book->set_cap_outliers(truthy(*c));
  return JsonReply{fees_json(f)};
}

// Every list and the rate, now. Refreshes that succeed take effect even when
// another one fails; the reply then fails with every message.
JsonReply post_refresh_market(App& app, const Request&, const Json&) {
  auto book = book_of(app);
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  auto guard = [&errors](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
    }
  };
  guard([&] { refresh_reported(app, MARKET_LIST, [&] { book->refresh_market(); }); });
  guard([&] { refresh_reported(app, STEAM_BULK_LIST, [&] { book->refresh_steam_bulk(); }); });
  if (auto fx = app.fxr.get()) {
    guard([&] {
      fx->refresh(true);
      app.loading.clear_warning("rate");
      sync_rub_per_usd(*book, *fx);
    });
  }
  if (!book->skinstrack_key().empty()) {
    guard([&] {
      refresh_reported(app, SKINSTRACK_LIST, [&] {
        if (!book->refresh_skinstrack(true))
          notes.emplace_back("Лоты Steam обновлялись меньше часа назад, запрос сэкономлен");
      });
    });
  }
  if (!errors.empty()) {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "; ") + e;
    throw AppError(all);
  }
  return JsonReply{Json{{"ok", true}, {"notes", notes}}};
}

}  // namespace

void add_price_routes(Routes& r) {
  r.post("/api/fees", post_fees);
  r.post("/api/refresh_market", post_refresh_market);
}

}  // namespace orv::server
