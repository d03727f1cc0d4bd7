#include "server/journal_routes.h"

#include "core/calc/evaluation.h"
#include "core/data/skin_db.h"
#include "core/fx/fx.h"
#include "core/i18n/lang.h"
#include "core/net/market_links.h"
#include "core/notify/desktop.h"
#include "core/notify/notices.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/util/log.h"
#include "server/price_startup.h"

namespace orv::server {

namespace {

Json opt(const std::optional<double>& x) { return x ? Json(*x) : Json(); }

const std::string* received_hash(const Json& entry) {
  const Json* result = field(entry, "result");
  const std::string* hash = result ? text_of(field(*result, "hash")) : nullptr;
  return hash && !hash->empty() ? hash : nullptr;
}

// The prices, sales and links of the received skin on a copy of the entry.
void add_prices(Json& entry, const std::string& hash, const PriceBook* book, const SkinDB* db) {
  std::optional<SellQuote> quote;
  Json sales;
  if (book) {
    Source source = parse_source(as_text(field(entry, "sell")).value_or("steam")).value_or(Source::steam);
    // The sell mode of the settings, fixed in the view.
    const PriceView view = book->view();
    quote = view.sell(hash, source);
    sales = sales_brief(view, hash);
  }
  entry["now_net"] = quote ? Json(quote->net) : Json();
  entry["now_ask"] = quote ? opt(quote->detail.ask) : Json();
  entry["now_bid"] = quote ? opt(quote->detail.bid) : Json();
  entry["sales"] = std::move(sales);
  MarketLinks links = market_links(hash, current_lang());
  entry["links"] = {{"market", links.market}, {"steam", links.steam}};
  // The received skin's name in the current language, as its outcome row has.
  if (db)
    if (const Skin* skin = db->skin_by_hash(hash)) entry["result"]["skin"] = skin->name();
}

// An entry id as the page sends it.
std::string entry_id(const Json& body) {
  required_field(body, "id");
  return text_field(body, "id", "");
}

double unlock_time(const Json& body) {
  return number_field(body, "unlock_at", 0, 1, journal::kMaxUnlockTime);
}

// The status the page sets: "hold" (in the trade hold) or "sold".
std::string status_word(const Json& body) {
  return word_field(body, "status", "", {"hold", "sold"});
}

// Removing a task is never the reason a change fails; its failure is logged.
void unschedule_logged(const std::string& id) {
  try {
    notify::unschedule(id);
  } catch (const std::exception& e) {
    log_failure("journal: task removal", e);
  }
}

JsonReply add_entry(App& app, const Request&, const Json& body) {
  const Json& contract = required_field(body, "contract");
  const Json* result = field(body, "result");
  Json entry = app.journal.add(contract, result ? *result : Json(), field(body, "unlock_at"));
  Json warning;
  try {
    notify::schedule(entry["id"].get<std::string>(), entry["unlock_at"].get<double>());
  } catch (const std::exception& e) {
    warning = notify::schedule_warning(e.what());
  }
  Json reply = record(3);
  put(reply, "ok", true);
  put(reply, "entry", std::move(entry));
  put(reply, "warning", std::move(warning));
  return JsonReply{std::move(reply)};
}

JsonReply update_entry(App& app, const Request&, const Json& body) {
  std::string id = entry_id(body);
  Json fields = Json::object();
  if (const Json* r = field(body, "result")) fields["result"] = journal::result_record(*r);
  if (field(body, "unlock_at")) fields["unlock_at"] = unlock_time(body);
  if (field(body, "sold_price"))
    fields["sold_price"] = opt(optional_number_field(body, "sold_price", 0, 10000000));
  if (field(body, "status")) fields["status"] = status_word(body);
  auto entry = app.journal.update(id, fields);
  if (!entry) throw RouteError(404, "Контракт не найден");
  Json warning;
  const std::string* status = text_of(field(*entry, "status"));
  if (!status || *status != "hold") {
    unschedule_logged(id);
  } else if (fields.contains("unlock_at")) {
    try {
      notify::schedule(id, fields["unlock_at"].get<double>());
    } catch (const std::exception& e) {
      warning = notify::reschedule_warning(e.what());
    }
  }
  Json reply = record(3);
  put(reply, "ok", true);
  put(reply, "entry", std::move(*entry));
  put(reply, "warning", std::move(warning));
  return JsonReply{std::move(reply)};
}

JsonReply delete_entry(App& app, const Request&, const Json& body) {
  std::string id = entry_id(body);
  unschedule_logged(id);
  app.journal.remove(id);
  return JsonReply{Json{{"ok", true}}};
}

// The received skin's sales history from Steam, at the current rate; the
// page reads the journal again to see it.
JsonReply refresh_price(App& app, const Request&, const Json& body) {
  std::string id = entry_id(body);
  auto entry = app.journal.get(id);
  const std::string* hash = entry ? received_hash(*entry) : nullptr;
  if (!hash) throw RouteError(400, "Сначала укажи, какой скин выпал");
  auto book = app.prices.get();
  if (!book) throw AppError("Цены ещё не загружены");
  if (auto fx = app.fxr.get()) sync_rub_per_usd(*book, *fx);
  fetch_received_sales(*book, *hash);
  return JsonReply{Json{{"ok", true}}};
}

}  // namespace

void fetch_received_sales(PriceBook& book, const std::string& market_name) { book.fetch_sales(market_name); }

Json journal_view(App& app) {
  Json list = app.journal.all_entries();
  auto book = app.prices.get();
  auto db = app.db.get();
  Json view = Json::array();
  for (Json& entry : list) {
    if (!entry.is_object()) continue;  // nothing the page could show
    if (const std::string* hash = received_hash(entry)) {
      std::string h = *hash;
      add_prices(entry, h, book.get(), db.get());
    }
    view.push_back(std::move(entry));
  }
  if (db) db->fix_names(view);
  return view;
}

void add_journal_routes(Routes& routes) {
  routes.get("/api/journal", [](App& app, const Request&) { return JsonReply{journal_view(app)}; });
  routes.post("/api/journal/add", add_entry);
  routes.post("/api/journal/update", update_entry);
  routes.post("/api/journal/delete", delete_entry);
  routes.post("/api/journal/price", refresh_price);
}

}  // namespace orv::server
