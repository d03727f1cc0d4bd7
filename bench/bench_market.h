// The real catalogue with the synthetic market fully loaded into a price
// book, as benchmarks need it: a work folder holding the dataset and every
// price list and cache of the market, a SkinDB and a PriceBook built from it.
#pragma once

#include <filesystem>
#include <memory>

#include "core/data/data_dir.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "sim/dataset.h"
#include "sim/documents.h"
#include "sim/world.h"

namespace orv::bench {

struct LoadedMarket {
  std::shared_ptr<SkinDB> db;
  std::shared_ptr<PriceBook> book;
};

inline LoadedMarket load_market(const char* work_name) {
  auto dir = std::filesystem::temp_directory_path() / work_name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  set_data_dir(dir);
  sim::Dataset data = sim::load_dataset(sim::fixtures_dir());
  sim::World world = sim::build_world(data);
  sim::write_data_folder(world, dir, clock().now());
  write_file_atomic(dir / "skins.json", data.skins);
  SkinDBOptions o;
  o.load_names = false;
  o.lang = "en";
  LoadedMarket m;
  m.db = std::make_shared<SkinDB>(parse_json(data.skins), o);
  m.book = std::make_shared<PriceBook>(std::make_shared<Settings>());
  return m;
}

}  // namespace orv::bench
