// The favourites as the page sees them: names in the current language.
#include "core/data/skin_db.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/favorites.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "server/scan_routes.h"

namespace orv::server {

void add_favorite_routes(Routes& routes) {
  routes.get("/api/favorites", [](App& app, const Request&) {
    Json list = favorites::all_favs();
    if (auto db = app.db.get()) db->fix_names(list);
    // The key of each contract with its names as shown now, which is what
    // the page compares with the contracts it shows.
    for (Json& entry : list)
      if (const Json* c = field(entry, "contract")) entry["contract_key"] = contract_key(*c);
    return JsonReply{std::move(list)};
  });
  routes.post("/api/favorites/add", [](App&, const Request&, const Json& body) {
    Json entry = favorites::add(required_field(body, "contract"));
    return JsonReply{Json{{"ok", true}, {"fav", std::move(entry)}}};
  });
  routes.post("/api/favorites/delete", [](App&, const Request&, const Json& body) {
    required_field(body, "id");
    favorites::remove(text_field(body, "id", ""));
    return JsonReply{Json{{"ok", true}}};
  });
}

}  // namespace orv::server
