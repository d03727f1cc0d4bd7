// The real catalogue (English names) with the synthetic market fully loaded
// into a price book, from a data folder the simulator writes; or the same
// for another simulator dataset (the small demo: sim::demo_dir()).
#pragma once

#include <memory>

#include "core/data/data_dir.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "sim/dataset.h"
#include "sim/documents.h"
#include "sim/world.h"
#include "support/sandbox.h"

namespace orv::test {

struct LoadedMarket {
  Sandbox box;
  std::shared_ptr<SkinDB> db;
  std::shared_ptr<PriceBook> book;

  explicit LoadedMarket(double now = clock().now(), const std::filesystem::path& dataset = sim::fixtures_dir()) {
    sim::Dataset data = sim::load_dataset(dataset);
    sim::World world = sim::build_world(data);
    sim::write_data_folder(world, box.data(), now);
    write_file_atomic(box.data() / "skins.json", data.skins);
    SkinDBOptions o;
    o.load_names = false;
    o.lang = "en";
    db = std::make_shared<SkinDB>(parse_json(data.skins), o);
    book = std::make_shared<PriceBook>(std::make_shared<Settings>());
  }
};

}  // namespace orv::test
