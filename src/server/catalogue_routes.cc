#include "server/catalogue_routes.h"

#include <algorithm>

#include "core/calc/evaluation.h"
#include "core/data/rarity.h"
#include "core/favorites/contract_key.h"
#include "core/prices/price_book.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/util/strings.h"
#include "core/util/unicode.h"
#include "core/prices/priced_with.h"
#include "core/calc/spec_rows.h"

namespace orv::server {

namespace {

constexpr size_t kMaxResults = 30;

Json search_item(const SkinDB::NameHit& hit) {
  const Skin& s = *hit.skin;
  const std::optional<std::string>& matched = hit.matched;
  Json j = Json::object();
  j["id"] = s.id();
  j["name"] = hit.name;
  j["rarity"] = RARITY_RU[s.rarity_idx()];
  j["rarity_idx"] = s.rarity_idx();
  j["collection"] = hit.collection;
  j["min_float"] = s.min_float();
  j["max_float"] = s.max_float();
  j["stattrak"] = s.stattrak();
  j["souvenir"] = s.souvenir();
  j["image"] = s.image() ? Json(*s.image()) : Json();
  j["color"] = RARITY_COLOR[s.rarity_idx()];
  // The name the query was found in, when it is not the display name (an
  // English or other-language name), so the page can say why it matched.
  j["matched"] = matched ? Json(*matched) : Json();
  // What the editor needs of the catalogue's rules, so the page keeps no
  // tables of its own: the rarity a contract of this skin yields, how many
  // inputs it takes, and the wear bands inside the skin's float range.
  int out = s.rarity_idx() + 1;
  j["rarity_out"] = RARITY_RU[out];
  j["rarity_out_color"] = RARITY_COLOR[out];
  j["contract_size"] = contract_size(s.rarity_idx());
  Json wears = Json::array();
  for (const WearBand& w : WEARS) {
    double lo = std::max(w.lower, s.min_float()), hi = std::min(w.upper, s.max_float());
    if (lo < hi || (lo == hi && s.min_float() == s.max_float() && wear_index(lo) == &w - WEARS.data()))
      wears.push_back(Json::array({w.short_code, lo, hi}));
  }
  j["wears"] = std::move(wears);
  return j;
}

JsonReply evaluate_route(App& app, const Json& body) {
  auto db = app.db.get();
  auto book = app.prices.get();
  if (!db || !book) throw AppError("Данные ещё загружаются");
  std::vector<ContractInput> inputs = inputs_from_spec(*db, required_field(body, "spec"));
  EvalOptions o;
  o.buy = *parse_source(word_field(body, "buy", "market", {"market", "steam", "best", "order"}));
  o.sell = *parse_source(word_field(body, "sell", "market", {"market", "steam", "best"}));
  o.min_out_volume = whole_field(body, "min_out_volume", 0, 0, 1000000);
  Json result = evaluate_full(*db, book->view(), inputs, o).to_json(2);
  // The terms it was priced under and its key, for the page's stale marks
  // and favourites.
  put(result, "priced_with", priced_with(app.prices.get()));
  Json contract{{"spec", required_field(body, "spec")}, {"buy", to_word(o.buy)}, {"sell", to_word(o.sell)}};
  put(result, "contract_key", contract_key(contract));
  return JsonReply{std::move(result)};
}

}  // namespace

Json search_skins(const SkinDB& db, std::string_view query) {
  std::string q = trim(unicode_lower(query));
  if (utf8_to_u32(q).size() < 2) return Json::array();
  std::vector<SkinDB::NameHit> found = db.find_names(q);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  Json out = Json::array();
  for (size_t i = 0; i < found.size() && i < kMaxResults; ++i) out.push_back(search_item(found[i]));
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
