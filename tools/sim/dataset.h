// The files a simulated market is made from: a skins dataset, the game's
// localization files and (optionally) a table of real Steam price levels.
//
// A data folder holds skins.json, csgo_english.json, csgo_russian.json,
// csgo_schinese.json and the price table as
// samples/bymykel_price_tracker_latest_usd_cents.json (tests/fixtures)
// or price_levels.json (the demo excerpt), and the Steam name-id map as
// steam_nameids.json. Only skins.json is required.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "sim/world.h"

namespace orv::sim {

struct Dataset {
  std::filesystem::path dir;
  std::string skins;                                // skins.json as stored, served byte for byte
  std::map<std::string, std::string> localization;  // "english" -> csgo_english.json
  // Parsed as a sorted map: it has tens of thousands of keys.
  std::optional<nlohmann::json> price_levels;
  // steam_nameids.json (the real map of Steam item name ids), when present.
  std::optional<nlohmann::json> nameids;
};

// The game languages whose localization files are served.
inline const char* const kLanguages[] = {"english", "russian", "schinese"};

// Reads a data folder. Throws std::runtime_error when skins.json is missing.
Dataset load_dataset(const std::filesystem::path& dir);

// The real fixtures kept in the repository (tests/fixtures), and the demo excerpt
// cut from them.
std::filesystem::path fixtures_dir();
std::filesystem::path demo_dir();
// The fixtures when they are present, else the demo.
std::filesystem::path default_data_dir();
// "demo" and "fixtures" name those folders; anything else is a path.
std::filesystem::path resolve_data_dir(const std::string& choice);

// The world of a dataset (parses skins.json and the price table).
World build_world(const Dataset& d, uint64_t seed = kDefaultSeed);

}  // namespace orv::sim
