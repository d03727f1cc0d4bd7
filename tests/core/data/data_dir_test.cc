#include "core/data/data_dir.h"

#include <gtest/gtest.h>

#include "core/util/clock.h"
#include "fakes/price_fakes.h"
#include "support/sandbox.h"

namespace orv {
namespace {

// What a killed write left behind goes at the next start; a temporary file
// of a write still in progress (another process's) stays.
TEST(DataFolder, StrayTemporariesOfEarlierRunsAreRemoved) {
  test::Sandbox box;
  auto old = box.write("data/favorites.json.tmp", "[{\"id\": ");
  auto scan = box.write("data/last_scan_market_to_market.json.tmp", "x");
  auto fresh = box.write("data/journal.json.tmp", "[");
  auto kept = box.write("data/settings.json", "{}");
  double now = orv::clock().now();
  test::set_mtime(old.string(), now - 3600);
  test::set_mtime(scan.string(), now - 61);
  remove_stray_temporaries();
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(scan));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace orv
