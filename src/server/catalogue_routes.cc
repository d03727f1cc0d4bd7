#include "server/catalogue_routes.h"

#include <algorithm>

#include "core/data/rarity.h"
#include "core/util/strings.h"
#include "core/util/unicode.h"

namespace orv::server {

namespace {

constexpr size_t kMaxResults = 30;

Json search_item(const Skin& s, const SkinDB& db) {
  Json j = Json::object();
  j["id"] = s.id();
  j["name"] = s.name();
  j["rarity"] = RARITY_RU[s.rarity_idx()];
  j["rarity_idx"] = s.rarity_idx();
  j["collection"] = db.collection_name(s.collection());
  j["min_float"] = s.min_float();
  j["max_float"] = s.max_float();
  j["stattrak"] = s.stattrak();
  j["souvenir"] = s.souvenir();
  j["image"] = s.image() ? Json(*s.image()) : Json();
  j["color"] = RARITY_COLOR[s.rarity_idx()];
  return j;
}

}  // namespace

Json search_skins(const SkinDB& db, std::string_view query) {
  std::string q = trim(unicode_lower(query));
  if (utf8_to_u32(q).size() < 2) return Json::array();
  std::vector<std::pair<std::string, const Skin*>> found;
  for (const Skin* s : db.skins()) {
    std::string display = s->name();
    if (contains(unicode_lower(display), q) || contains(unicode_lower(s->name_en()), q))
      found.emplace_back(std::move(display), s);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (size_t i = 0; i < found.size() && i < kMaxResults; ++i) out.push_back(search_item(*found[i].second, db));
  return out;
}

void add_catalogue_routes(Routes& routes) {
  routes.get("/api/skins", [](App& app, const Request& req) {
    auto db = app.db.get();
    return JsonReply{search_skins(*db, req.query_value("q").value_or(""))};
  });
}

}  // namespace orv::server
