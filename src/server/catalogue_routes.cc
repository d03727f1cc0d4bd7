#include "server/catalogue_routes.h"

#include <algorithm>

#include "core/calc/evaluation.h"
#include "core/data/rarity.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "server/spec_rows.h"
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

Source source_field(const Json& body, const char* key) {
  std::string word = as_text(field(body, key)).value_or("market");
  auto s = parse_source(word);
  if (!s) throw ValueError(std::string("unknown ") + key + " source: " + word);
  return *s;
}

JsonReply evaluate_route(App& app, const Json& body) {
  auto db = app.db.get();
  auto book = app.prices.get();
  if (!db || !book) throw AppError("catalogue or price book missing");
  const Json* spec = field(body, "spec");
  if (!spec) throw ValueError("body without 'spec'");
  std::vector<ContractInput> inputs = inputs_from_spec(*db, *spec);
  EvalOptions o;
  o.buy = source_field(body, "buy");
  o.sell = source_field(body, "sell");
  if (const Json* v = field(body, "min_out_volume")) {
    auto n = as_int(v);
    if (!n) throw ValueError("min_out_volume is not a whole number: " + dump_compact(*v));
    o.min_out_volume = *n;
  }
  return JsonReply{evaluate_full(*db, book->view(), inputs, o).to_json()};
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
  routes.post("/api/evaluate", [](App& app, const Request&, const Json& body) { return evaluate_route(app, body); });
  routes.get("/api/skins", [](App& app, const Request& req) {
    auto db = app.db.get();
    return JsonReply{search_skins(*db, req.query_value("q").value_or(""))};
  });
}

}  // namespace orv::server
