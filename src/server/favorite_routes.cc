// The favourites as the page sees them: names in the current language.
#include "core/data/skin_db.h"
#include "core/favorites/favorites.h"
#include "core/util/errors.h"
#include "server/scan_routes.h"

namespace orv::server {

namespace {

const Json& required(const Json& body, const char* key) {
  const Json* v = field(body, key);
  if (!v) throw ValueError(std::string("body without '") + key + "'");
  return *v;
}

}  // namespace

void add_favorite_routes(Routes& routes) {
  routes.get("/api/favorites", [](App& app, const Request&) {
    Json list = favorites::all_favs();
    if (auto db = app.db.get()) db->fix_names(list);
    return JsonReply{std::move(list)};
  });
  routes.post("/api/favorites/add", [](App&, const Request&, const Json& body) {
    Json entry = favorites::add(required(body, "contract"));
    return JsonReply{Json{{"ok", true}, {"fav", std::move(entry)}}};
  });
  routes.post("/api/favorites/delete", [](App&, const Request&, const Json& body) {
    const Json& id = required(body, "id");
    favorites::remove(id.is_string() ? id.get<std::string>() : dump_compact(id));
    return JsonReply{Json{{"ok", true}}};
  });
}

}  // namespace orv::server
