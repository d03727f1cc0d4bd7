#include "sim/dataset.h"

#include <stdexcept>

#include "core/util/fs.h"

namespace orv::sim {

namespace fs = std::filesystem;

Dataset load_dataset(const fs::path& dir) {
  Dataset d;
  d.dir = dir;
  auto skins = read_file(dir / "skins.json");
  if (!skins) throw std::runtime_error("no skins.json in " + dir.string());
  d.skins = std::move(*skins);
  for (const char* lang : kLanguages)
    if (auto text = read_file(dir / ("csgo_" + std::string(lang) + ".json")))
      d.localization[lang] = std::move(*text);
  for (const char* name : {"samples/bymykel_price_tracker_latest_usd_cents.json", "price_levels.json"}) {
    if (auto text = read_file(dir / name)) {
      auto parsed = nlohmann::json::parse(*text, nullptr, false);
      if (!parsed.is_discarded()) {
        d.price_levels = std::move(parsed);
        break;
      }
    }
  }
  if (auto text = read_file(dir / "steam_nameids.json")) {
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object()) d.nameids = std::move(parsed);
  }
  return d;
}

fs::path fixtures_dir() { return ORVN_SIM_FIXTURES_DIR; }
fs::path demo_dir() { return ORVN_SIM_DEMO_DIR; }

fs::path default_data_dir() {
  std::error_code ec;
  if (fs::exists(fixtures_dir() / "skins.json", ec)) return fixtures_dir();
  return demo_dir();
}

fs::path resolve_data_dir(const std::string& choice) {
  if (choice.empty()) return default_data_dir();
  if (choice == "demo") return demo_dir();
  if (choice == "fixtures") return fixtures_dir();
  return choice;
}

World build_world(const Dataset& d, uint64_t seed) {
  Json dataset = parse_json(d.skins);
  return World::build(dataset, d.price_levels ? &*d.price_levels : nullptr, seed);
}

}  // namespace orv::sim
