// The vocabulary of contracts: the rarity ladder, the wear bands, variants.
// Constant tables and pure functions; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orv {

inline constexpr std::array<std::string_view, 7> RARITIES = {
    "Consumer Grade", "Industrial Grade", "Mil-Spec Grade", "Restricted", "Classified", "Covert", "Extraordinary"};
// Knives and gloves.
inline constexpr int RARE_IDX = 6;

// Display names (Russian, translated by the page) and colours by rarity index.
inline constexpr std::array<std::string_view, 7> RARITY_RU = {
    "Ширпотреб", "Промышленное", "Армейское", "Запрещённое", "Засекреченное", "Тайное", "Нож / перчатки"};
inline constexpr std::array<std::string_view, 7> RARITY_COLOR = {
    "#b0c3d9", "#5e98d9", "#4b69ff", "#8847ff", "#d32ce6", "#eb4b4b", "#e4ae39"};

// Index of a rarity name in RARITIES, or nullopt.
std::optional<int> rarity_index(std::string_view name);

struct WearBand {
  std::string_view name;
  std::string_view short_code;
  double lower;
  double upper;
};

inline constexpr int WEAR_COUNT = 5;
inline constexpr std::array<WearBand, WEAR_COUNT> WEARS = {{
    {"Factory New", "FN", 0.0, 0.07},
    {"Minimal Wear", "MW", 0.07, 0.15},
    {"Field-Tested", "FT", 0.15, 0.38},
    {"Well-Worn", "WW", 0.38, 0.45},
    {"Battle-Scarred", "BS", 0.45, 1.0},
}};

// 5 for Covert inputs (which yield a knife or gloves), else 10.
constexpr int contract_size(int rarity_idx) { return rarity_idx == RARE_IDX - 1 ? 5 : 10; }

// Index of the first band whose upper bound is strictly greater than f; the
// last band for f of 1.0 or more.
constexpr int wear_index(double f) {
  for (int i = 0; i < WEAR_COUNT; ++i)
    if (WEARS[i].upper > f) return i;
  return WEAR_COUNT - 1;
}
inline std::string_view wear_for_float(double f) { return WEARS[wear_index(f)].name; }

// Index of a wear name, or nullopt for a name that is not a wear.
std::optional<int> wear_index_of(std::string_view wear_name);
// (lower, upper) of the band; throws std::out_of_range carrying the name.
std::pair<double, double> wear_bounds(std::string_view wear_name);
// "FN", "MW", ... of a wear name; throws std::out_of_range for an unknown one.
std::string_view wear_short(std::string_view wear_name);

enum class Variant { Normal = 0, StatTrak = 1, Souvenir = 2 };
inline constexpr int VARIANT_COUNT = 3;

std::string_view variant_word(Variant v);  // "normal", "stattrak", "souvenir"
// nullopt for any other word.
std::optional<Variant> parse_variant(std::string_view word);

}  // namespace orv
