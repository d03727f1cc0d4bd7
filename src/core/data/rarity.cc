/*
 * Translates rarity, wear and variant words to and from their table positions and enum values by
 * exact, case-sensitive comparison. Lookups that return an optional leave an unknown word to the
 * caller, while wear_bounds and wear_short throw.
 */
#include "core/data/rarity.h"

#include <stdexcept>
#include <string>

namespace orv {

std::optional<int> rarity_index(std::string_view name) {
  for (int i = 0; i < static_cast<int>(RARITIES.size()); ++i)
    if (RARITIES[i] == name) return i;
  return std::nullopt;
}

std::optional<int> wear_index_of(std::string_view wear_name) {
  for (int i = 0; i < WEAR_COUNT; ++i)
    if (WEARS[i].name == wear_name) return i;
  return std::nullopt;
}

std::pair<double, double> wear_bounds(std::string_view wear_name) {
  auto i = wear_index_of(wear_name);
  // "Field-Tested" is index 2 and gives 0.15 and 0.38; its short code "FT" is not a wear name and
  // throws.
  if (!i) throw std::out_of_range(std::string(wear_name));
  return {WEARS[*i].lower, WEARS[*i].upper};
}

std::string_view wear_short(std::string_view wear_name) {
  auto i = wear_index_of(wear_name);
  if (!i) throw std::out_of_range(std::string(wear_name));
  return WEARS[*i].short_code;
}

std::string_view variant_word(Variant v) {
  switch (v) {
    case Variant::Normal: return "normal";
    case Variant::StatTrak: return "stattrak";
    case Variant::Souvenir: return "souvenir";
  }
  // Reached only by a value outside the three enumerators, such as a cast integer.
  return "normal";
}

std::optional<Variant> parse_variant(std::string_view word) {
  if (word == "normal") return Variant::Normal;
  if (word == "stattrak") return Variant::StatTrak;
  if (word == "souvenir") return Variant::Souvenir;
  return std::nullopt;
}

}  // namespace orv
