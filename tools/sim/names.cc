#include "sim/names.h"

#include <array>
#include <unordered_set>

namespace orv::sim {

namespace {

constexpr std::array<std::string_view, 7> kRarities = {"Consumer Grade", "Industrial Grade", "Mil-Spec Grade",
                                                       "Restricted",     "Classified",       "Covert",
                                                       "Extraordinary"};

constexpr std::string_view kStar = "★ ";

std::string name_of(const Json& item, const char* key) {
  const Json* v = field(item, key);
  if (!v) return "";
  if (v->is_string()) return v->get<std::string>();
  if (auto n = as_text(field(*v, "name"))) return *n;
  return "";
}

bool is_rare_category(const Json& item) {
  std::string c = name_of(item, "category");
  return c == "Knives" || c == "Gloves";
}

}  // namespace

int rarity_index(std::string_view name) {
  for (size_t i = 0; i < kRarities.size(); ++i)
    if (kRarities[i] == name) return static_cast<int>(i);
  return -1;
}

std::string compose_hash_name(std::string_view name, std::string_view wear, std::string_view variant) {
  std::string prefix;
  if (variant == "stattrak")
    prefix = "StatTrak™ ";
  else if (variant == "souvenir")
    prefix = "Souvenir ";
  if (name.substr(0, kStar.size()) == kStar) {
    name.remove_prefix(kStar.size());
    prefix = std::string(kStar) + prefix;
  }
  std::string out = prefix + std::string(name);
  if (!wear.empty()) out += " (" + std::string(wear) + ")";
  return out;
}

std::vector<MarketName> catalogue_names(const Json& dataset) {
  std::vector<MarketName> out;
  if (!dataset.is_array()) return out;
  std::unordered_set<std::string> seen;
  for (const Json& item : dataset) {
    if (!item.is_object()) continue;
    auto name = as_text(field(item, "name"));
    auto id = as_text(field(item, "id"));
    if (!name || !id || name->empty()) continue;

    int rarity = 0;
    std::string collection;
    if (is_rare_category(item)) {
      const Json* crates = field(item, "crates");
      if (!crates || !crates->is_array() || crates->empty()) continue;
      auto crate = as_text(field((*crates)[0], "id"));
      if (!crate) continue;
      rarity = kRareIdx;
      collection = "rare:" + *crate;
    } else {
      rarity = rarity_index(name_of(item, "rarity"));
      if (rarity < 0) continue;
      const Json* colls = field(item, "collections");
      if (!colls || !colls->is_array() || colls->empty()) continue;
      if (name_of((*colls)[0], "name") == "Limited Edition Item") continue;
      auto coll = as_text(field((*colls)[0], "id"));
      if (!coll) continue;
      collection = *coll;
    }
    if (!seen.insert(*name).second) continue;

    std::vector<std::string> wears;
    if (const Json* ws = field(item, "wears"); ws && ws->is_array())
      for (const Json& w : *ws)
        if (auto wn = as_text(field(w, "name"))) wears.push_back(*wn);
    if (wears.empty()) wears.push_back("");

    std::vector<std::string> variants{"normal"};
    if (truthy(field(item, "stattrak"))) variants.push_back("stattrak");
    if (truthy(field(item, "souvenir"))) variants.push_back("souvenir");

    double lo = as_number(field(item, "min_float")).value_or(0.0);
    double hi = as_number(field(item, "max_float")).value_or(1.0);
    if (!(lo >= 0 && hi <= 1 && lo < hi)) lo = 0, hi = 1;
    auto paint = as_number(field(item, "paint_index"));
    int paint_index = paint && *paint > 0 && *paint < 1e6 ? static_cast<int>(*paint) : 0;
    for (const std::string& variant : variants)
      for (const std::string& wear : wears)
        out.push_back({compose_hash_name(*name, wear, variant), *name, *id, wear, variant, rarity, collection, lo, hi,
                       paint_index});
  }
  return out;
}

}  // namespace orv::sim
