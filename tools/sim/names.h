// Every market name that the program's catalogue knows, read from a skins
// dataset the way the catalogue reads it:
//
// - weapon skins: rarity on the ladder, first listed collection only, none
//   from "Limited Edition Item"; knives and gloves ("Knives", "Gloves") only
//   when they come from a crate, as rarity index 6;
// - one name per wear (a single name when the item has no wears) and per
//   variant: normal always, StatTrak and souvenir where the item has them;
// - names compose as the markets spell them: "StatTrak™ " or "Souvenir " in
//   front, "★ " before that for knives and gloves, " (<wear>)" at the end.
//
// Items sharing one name (the phases of a Doppler) give the name once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace orv::sim {

inline constexpr int kRareIdx = 6;

struct MarketName {
  std::string hash_name;
  std::string base;        // the item's English name, star included
  std::string skin_id;     // the dataset id of the first item with this name
  std::string wear;        // "" for items without wears
  std::string variant;     // "normal", "stattrak" or "souvenir"
  int rarity_idx = 0;      // 0..5 for weapon skins, 6 for knives and gloves
  std::string collection;  // first collection id; "rare:<crate id>" for knives and gloves
  double min_float = 0;    // the skin's float range (0 to 1 when the dataset gives none)
  double max_float = 1;
  int paint_index = 0;     // the first item's paint index (0 when the dataset gives none)
};

// Index of a rarity name on the ladder, or -1.
int rarity_index(std::string_view name);

// The market name of an item name in a wear ("" for none) and variant.
std::string compose_hash_name(std::string_view name, std::string_view wear, std::string_view variant);

// All names of a dataset (a JSON array of items), in dataset order: for each
// item its variants, and for each variant its wears in dataset order.
// Malformed items are skipped, never thrown on.
std::vector<MarketName> catalogue_names(const Json& dataset);

}  // namespace orv::sim
