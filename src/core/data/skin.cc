/*
 * Turns one dataset item into a catalogue record and composes its market names. The constructor
 * checks id, name and rarity, reads the float range and wears, and last fills a table by calling
 * hash_name for each variant and wear, so market_name() later builds no strings. to_dict gives the
 * JSON form, reading the two display names through their locked getters.
 */
#include "core/data/skin.h"

#include <stdexcept>

#include "core/util/errors.h"

namespace orv {

namespace {

// The trailing blank belongs to the prefix, because hash_name joins the parts without adding one.
std::string_view variant_prefix(std::string_view variant) {
  if (variant == "normal") return "";
  if (variant == "stattrak") return "StatTrak™ ";
  if (variant == "souvenir") return "Souvenir ";
  throw std::invalid_argument("unknown variant " + std::string(variant));
}

constexpr std::string_view kStar = "★ ";

}  // namespace

Skin::Skin(const Json& item, std::string collection_id, std::string collection_name,
           std::optional<std::string_view> rarity_override)
    : collection_(std::move(collection_id)), coll_en_(collection_name) {
  auto id = as_text(field(item, "id"));
  auto name = as_text(field(item, "name"));
  if (!id || !name) throw AppError("skins dataset: an item without id or name");
  id_ = *id;
  name_en_ = *name;
  name_ = *name;
  collection_name_ = std::move(collection_name);

  if (rarity_override) {
    rarity_ = std::string(*rarity_override);
  } else if (const Json* r = field(item, "rarity")) {
    rarity_ = as_text(field(*r, "name")).value_or("");
  }
  auto idx = rarity_index(rarity_);
  if (!idx) throw AppError("skins dataset: rarity not on the ladder: " + rarity_);
  rarity_idx_ = *idx;

  // An absent, null or zero min_float is 0; only an absent or null max_float
  // is 1 (a stored 0 stays 0).
  min_float_ = as_number(field(item, "min_float")).value_or(0.0);
  const Json* maxf = field(item, "max_float");
  max_float_ = (maxf && !maxf->is_null()) ? as_number(maxf).value_or(1.0) : 1.0;
  stattrak_ = truthy(field(item, "stattrak"));
  souvenir_ = truthy(field(item, "souvenir"));
  if (const Json* w = field(item, "wears"); w && w->is_array()) {
    for (const Json& e : *w) {
      auto wn = e.is_object() ? as_text(field(e, "name")) : as_text(&e);
      if (!wn) continue;
      wears_.push_back(*wn);
      // A wear name outside the known bands stays in wears_ but sets no bit. Index 2 sets the bit
      // of value 4, which has_wear(2) tests.
      if (auto wi = wear_index_of(*wn)) wear_mask_ |= 1u << *wi;
    }
  }
  image_ = as_text(field(item, "image"));

  // Must run after name_en_ and wears_ are filled, since hash_name reads both. Wears the skin
  // lacks get a slot too; variant 1 with wear 3 lands at WEAR_COUNT + 3.
  for (int v = 0; v < VARIANT_COUNT; ++v)
    for (int w = 0; w < WEAR_COUNT; ++w)
      market_names_[v * WEAR_COUNT + w] = hash_name(WEARS[w].name, variant_word(static_cast<Variant>(v)));
}

std::string Skin::hash_name(std::string_view wear_name, std::string_view variant) const {
  std::string_view prefix = variant_prefix(variant);
  std::string_view base = name_en_;
  std::string out;
  // "★ Karambit" as "stattrak" comes out as "★ StatTrak™ Karambit", plus the wear if there is one.
  if (base.substr(0, kStar.size()) == kStar) {
    base.remove_prefix(kStar.size());
    out += kStar;
  }
  out += prefix;
  out += base;
  if (!wears_.empty()) {
    out += " (";
    out += wear_name;
    out += ')';
  }
  return out;
}

Json Skin::to_dict() const {
  Json j = Json::object();
  j["id"] = id_;
  j["name"] = name();
  j["rarity"] = rarity_;
  j["min_float"] = min_float_;
  j["max_float"] = max_float_;
  j["collection"] = collection_name();
  j["image"] = image_ ? Json(*image_) : Json();
  return j;
}

}  // namespace orv
