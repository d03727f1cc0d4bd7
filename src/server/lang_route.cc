#include "server/lang_route.h"

#include "core/data/data_dir.h"
#include "core/data/skin_db.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/strings.h"
#include "server/scan_routes.h"

namespace orv::server {

namespace {

// Sets `lang` in settings.json itself, keeping every other key. A missing or
// damaged file counts as empty. The new file replaces the old one in one
// rename, so the start-up, which may be loading the settings at this moment,
// reads either the old file or the new one, never a half-written one (and
// never loses the other keys to a torn read). Its temporary name is its own,
// apart from the store's.
void write_lang_into_file(const std::string& lang) {
  auto path = data_path("settings.json");
  Json map = Json::object();
  if (auto bytes = read_file(path)) {
    auto parsed = try_parse_json(strip_bom(*bytes));
    if (parsed && parsed->is_object()) map = std::move(*parsed);
  }
  map["lang"] = lang;
  write_file_atomic_via(path, data_path("settings.json.lang.tmp"), dump_spaced(map));
}

}  // namespace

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
    std::lock_guard<std::mutex> g(app.lang_mu);
    set_lang(*lang);
    if (auto settings = app.settings.get()) {
      settings->update([&](Json& m) {
        m["lang"] = *lang;
        m["currency"] = *lang == "ru" ? "RUB" : "USD";
      });
      settings->save();
    } else {
      // Remembered first, so the store still gets the choice if the file
      // cannot be written.
      app.lang_chosen_early = *lang;
      write_lang_into_file(*lang);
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
