#include "server/status.h"

#include "core/data/skin_db.h"
#include "core/fx/fx.h"
#include "core/i18n/lang.h"
#include "core/scanner/scanner.h"
#include "core/util/strings.h"
#include "core/version/version.h"
#include "server/price_status.h"

namespace orv::server {

namespace {

bool key_set(const Settings& s, const char* name) {
  Json v = s.get(name);
  return v.is_string() && !trim(v.get_ref<const std::string&>()).empty();
}

Json keys_json(const Settings& s) {
  return {{"skinstrack", key_set(s, "skinstrack_key")},
          {"cs2cap", key_set(s, "cs2cap_key")},
          {"market", key_set(s, "market_key")},
          {"csfloat", key_set(s, "csfloat_key")}};
}

Json notify_json(const Settings& s) {
  bool own = truthy(s.get("tg_token")) && truthy(s.get("tg_chat_id"));
  Json bot = s.get("tg_bot");
  Json name = s.get("tg_name");
  return {{"windows", s.notify_windows()},
          {"telegram", s.notify_telegram()},
          {"tg_connected", own || truthy(s.get("tg_relay_linked"))},
          {"tg_own", own},
          {"tg_bot", bot},
          {"tg_name", name}};
}

}  // namespace

Json status_json(App& app) {
  Json j = Json::object();
  j["loading"] = app.loading.snapshot().to_json();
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
  if (book) j["skinstrack_used"] = book->skinstrack_used();
  // cs2cap_quota (keyed services)
  j["fx"] = fx ? fx->info() : Json();
  j["sell_mode"] = settings->sell_mode();
  j["fx_mode"] = settings->fx_mode();
  j["onboarded"] = settings->onboarded();
  // auto (auto-scan)
  j["notify"] = notify_json(*settings);
  if (book) j["fees"] = fees_json(book->fees());
  j["defaults"] = scan_defaults();
  Json scan = app.state.scan();
  scan["has_result"] = app.state.has_scan_result();
  j["scan"] = std::move(scan);
  // steam, steam_delay, verify (verification)
  return j;
}

}  // namespace orv::server
