#include "server/status.h"

#include "core/data/name_tables.h"
#include "core/data/skin_db.h"
#include "core/fx/fx.h"
#include "core/i18n/lang.h"
#include "core/net/urls.h"
#include "core/prices/constants.h"
#include "core/prices/price_book.h"
#include "core/prices/service_registry.h"
#include "core/scanner/scanner.h"
#include "core/util/strings.h"
#include "core/version/version.h"
#include "server/price_status.h"
#include "core/prices/priced_with.h"
#include "server/result_views.h"

namespace orv::server {

namespace {

// Whether each keyed service has its key, in the order of the registry.
Json keys_json(const Settings& s) {
  Json j = Json::object();
  for (const PriceService* k : keyed_services()) j[std::string(k->id())] = !k->key(s).empty();
  return j;
}

// What the settings page shows of each keyed service, in the order of the
// registry: its word (the page's ids), name, key field, the web site where
// its key is made, what the key gives and where on the site it is, and
// whether a failed test of any kind brings the old key back.
Json key_services_json() {
  Json list = Json::array();
  for (const PriceService* k : keyed_services()) {
    Json j = record(7);
    put(j, "id", k->id());
    put(j, "name", k->name());
    put(j, "field", k->key_field());
    put(j, "site", k->key_site().empty() ? std::string() : "https://" + site_host(k->key_site()) + "/");
    put(j, "about", k->about());
    put(j, "help", k->key_help());
    put(j, "old_key_on_any_failure", k->old_key_on_any_failure());
    list.push_back(std::move(j));
  }
  return list;
}

Json notify_json(const Settings& s) {
  bool own = !s.tg_token().empty() && s.tg_chat_id().has_value();
  return {{"windows", s.notify_windows()},
          {"telegram", s.notify_telegram()},
          {"tg_connected", own || s.tg_relay_linked()},
          {"tg_own", own},
          {"tg_bot", s.value("tg_bot")},
          {"tg_name", s.value("tg_name")}};
}

// The auto-scan settings followed by the state of its run.
Json auto_json(const Settings& s, const AutoRun& run) {
  Json j = record(10);
  put(j, "on", s.auto_on());
  put(j, "key", s.auto_key());
  put(j, "hours", s.auto_hours());
  put(j, "min_roi", s.auto_min_roi());
  put(j, "last", s.auto_last());
  Json fields = run.to_json();
  for (auto& [k, v] : fields.items()) put(j, k, v);
  return j;
}

// The loading record, its warnings with the current problems of the name
// tables (a localization download that failed, until one succeeds).
Json loading_json(App& app) {
  auto s = app.loading.snapshot();
  const std::pair<const char*, const char*> tables[] = {
      {"ru", "Названия скинов на русском не загрузились: "},
      {"zh", "Названия скинов на китайском не загрузились: "}};
  for (const auto& [lang, text] : tables)
    if (auto problem = name_table_problem(lang)) s.warnings.push_back(text + *problem);
  return s.to_json();
}

}  // namespace

Json status_json(App& app) {
  Json j = Json::object();
  j["loading"] = loading_json(app);
  j["version"] = VERSION;
  j["lang"] = current_lang();
  if (!app.loading.ready()) return j;

  auto settings = app.settings.get();
  if (!settings) settings = std::make_shared<Settings>();
  // Fields in the order of the status table. Each unit adds its own.
  if (auto db = app.db.get()) {
    j["skins"] = db->skins().size();
    j["collections"] = db->collections().size();
  }
  auto book = app.prices.get();
  auto fx = app.fxr.get();
  if (book) add_price_list_fields(j, *book);  // market_items … steam_live_age
  j["keys"] = keys_json(*settings);
  if (book)
    for (const PriceService* s : price_services()) s->add_status(*book, j);
  j["key_services"] = key_services_json();
  j["fx"] = fx ? fx->info() : Json();
  j["sell_mode"] = settings->sell_mode();
  j["fx_mode"] = settings->fx_mode();
  j["onboarded"] = settings->onboarded();
  j["auto"] = auto_json(*settings, app.auto_state.get());
  j["notify"] = notify_json(*settings);
  if (book) j["fees"] = fees_json(book->fees());
  j["defaults"] = scan_defaults();
  Json scan = app.state.scan().to_json();
  scan["has_result"] = app.state.has_scan_result();
  scan["held"] = held_scans(app.state);  // the page reads a new result as soon as it is held
  j["scan"] = std::move(scan);
  j["steam"] = app.state.steam().to_json();
  j["buy_list"] = app.state.buy_list().to_json();
  j["steam_delay"] = STEAM_DELAY;
  Json verify = app.state.verify().to_json();
  // The text of a Steam rate-limit pause in progress.
  auto note = book ? book->steam_wait_note() : std::nullopt;
  verify["wait_note"] = note ? Json(*note) : Json();
  j["verify"] = std::move(verify);
  j["priced_with"] = priced_with(app.prices.get());  // what a result computed now is priced under
  return j;
}

}  // namespace orv::server
