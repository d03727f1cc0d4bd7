#include "server/lang_route.h"

#include <system_error>

#include "core/data/skin_db.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/util/errors.h"
#include "core/util/mutex.h"
#include "server/scan_routes.h"
#include "server/startup.h"

namespace orv::server {

JsonReply set_lang_route(App& app, const Request& req) {
  Json body = Json::object();
  if (!req.body.empty()) {
    try {
      body = parse_json(req.body);
    } catch (const ParseError& e) {
      throw RouteError(400, e.what());
    }
  }
  std::optional<std::string> lang = as_text(field(body, "lang"));
  if (!lang || !is_known_lang(*lang)) throw RouteError(400, "Unknown language");

  {
    MutexLock g(app.lang_mu);
    const std::string was = current_lang();
    auto settings = open_settings(app);
    const Json before = settings->snapshot();
    set_lang(*lang);
    settings->update([&](SettingsValues& v) {
      v.lang = *lang;
      v.currency = *lang == "ru" ? "RUB" : "USD";
    });
    try {
      settings->save();
    } catch (const std::system_error&) {
      // Not saved, not changed: the next start would not know it either.
      settings->restore(before);
      set_lang(was);
      throw RouteError(500, Settings::save_failed_text());
    }
  }
  // The catalogue's names and the stored scans follow the language (this may
  // wait for the language's name table to download).
  if (auto db = app.db.get()) {
    db->localize(*lang);
    rename_stored_scans(app);
  }
  return JsonReply{Json{{"ok", true}, {"lang", current_lang()}}};
}

void add_lang_route(Routes& routes) { routes.post_early("/api/lang", set_lang_route); }

}  // namespace orv::server
