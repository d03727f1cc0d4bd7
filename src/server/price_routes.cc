#include "server/price_routes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "core/fx/fx.h"
#include "core/net/http_client.h"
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

// A failure of an outside service in words: its status, its silence or the
// lost connection; any other message as it stands.
std::string failure_text(const std::exception& e) {
  if (auto* http = dynamic_cast<const HttpError*>(&e)) return "сервис ответил ошибкой " + std::to_string(http->status());
  if (auto* net = dynamic_cast<const TransportError*>(&e))
    return net->timed_out() ? std::string("сервис не ответил вовремя") : "нет связи (" + std::string(net->what()) + ")";
  if (dynamic_cast<const ParseError*>(&e)) return "ответ сервиса не читается";
  return e.what();
}

// Every list and the rate, now. Refreshes that succeed take effect even when
// another one fails; the reply then fails with every message, each after the
// name of what did not update. When only outside services failed (an error
// status, no answer, a document that cannot be used) the reply is 502, the
// service's failure; a failure of the program itself (a file that cannot be
// written) stays 500.
JsonReply post_refresh_market(App& app, const Request&, const Json&) {
  auto book = book_of(app);
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  bool internal = false;
  auto guard = [&](const char* prefix, auto&& step) {
    try {
      step();
    } catch (const std::system_error& e) {
      internal = true;
      errors.emplace_back(std::string(prefix) + ": " + e.what());
    } catch (const std::exception& e) {
      errors.emplace_back(std::string(prefix) + ": " + failure_text(e));
    }
  };
  guard(MARKET_LIST.prefix, [&] { refresh_reported(app, MARKET_LIST, [&] { book->refresh_market(); }); });
  guard(STEAM_BULK_LIST.prefix, [&] { refresh_reported(app, STEAM_BULK_LIST, [&] { book->refresh_steam_bulk(); }); });
  if (auto fx = app.fxr.get()) {
    guard("Курс доллара не обновился", [&] {
      fx->refresh(true);
      app.loading.clear_warning("rate");
      sync_rub_per_usd(*book, *fx);
    });
  }
  if (!book->skinstrack_key().empty()) {
    guard(SKINSTRACK_LIST.prefix, [&] {
      refresh_reported(app, SKINSTRACK_LIST, [&] {
        if (!book->refresh_skinstrack(true))
          notes.emplace_back("Лоты Steam обновлялись меньше часа назад, запрос сэкономлен");
      });
    });
  }
  if (!errors.empty()) {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "; ") + e;
    if (!internal) throw RouteError(502, all);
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
