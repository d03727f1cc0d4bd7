#include "server/price_routes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "server/price_startup.h"
#include "server/price_status.h"

namespace orv::server {

namespace {

std::shared_ptr<PriceBook> book_of(App& app) {
  auto book = app.prices.get();
  if (!book) throw AppError("Цены ещё не загружены");
  return book;
}

// A fee fraction from the body, clamped to 0 to 0.5.
double fee_value(const Json& v, const char* name) {
  auto x = as_number(v);
  if (!x || std::isnan(*x)) throw ValueError(std::string("could not convert ") + name + " to a number");
  return std::clamp(*x, 0.0, 0.5);
}

// Fees and the outlier cap live in memory only: every start begins with the
// defaults.
JsonReply post_fees(App& app, const Request&, const Json& body) {
  auto book = book_of(app);
  Fees f = book->fees();
  if (const Json* m = field(body, "market")) f.market = fee_value(*m, "market");
  if (const Json* s = field(body, "steam")) f.steam = fee_value(*s, "steam");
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
  guard([&] { book->refresh_market(); });
  guard([&] { book->refresh_steam_bulk(); });
  if (auto fx = app.fxr.get()) {
    guard([&] {
      fx->refresh(true);
      sync_rub_per_usd(*book, *fx);
    });
  }
  if (!book->skinstrack_key().empty()) {
    guard([&] {
      if (!book->refresh_skinstrack(true))
        notes.emplace_back("Лоты Steam обновлялись меньше часа назад, запрос сэкономлен");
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
