// kill -9 at random moments while every store is being written: afterwards
// every file is whole (the old content or the new, never a torn one), so no
// start ever finds a damaged store or loses a setting.
// ORVN_KILL_ROUNDS sets the number of kills (200 by default; more by hand).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/data/data_dir.h"
#include "core/data/settings.h"
#include "core/favorites/saved_files.h"
#include "core/fx/fx.h"
#include "core/journal/journal.h"
#include "core/prices/plain_json.h"
#include "core/util/fs.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace orv {
namespace {

// Every store file of the folder that exists, read as its reader reads it.
void expect_every_store_whole(const std::filesystem::path& dir, int round) {
  SCOPED_TRACE("kill " + std::to_string(round));
  if (std::filesystem::exists(dir / "settings.json")) {
    auto s = Settings::load(false);
    EXPECT_FALSE(s->damage_note());
    EXPECT_EQ(s->read([](const SettingsValues& v) { return v.auto_seen->size(); }), 200u);
  }
  if (std::filesystem::exists(dir / "favorites.json")) {
    auto list = read_saved_file(dir / "favorites.json");
    EXPECT_TRUE(list && list->is_array());
  }
  if (std::filesystem::exists(dir / "journal.json")) {
    // Also: a writer killed while it held the journal's lock left it free.
    auto bytes = read_file(dir / "journal.json");
    auto list = bytes ? try_parse_json(*bytes) : std::nullopt;
    EXPECT_TRUE(list && list->is_array());
    EXPECT_NO_THROW(journal::Journal().update("none", Json::object()));
  }
  if (std::filesystem::exists(dir / "last_scan_market_to_market.json")) {
    auto scan = read_saved_file(dir / "last_scan_market_to_market.json");
    ASSERT_TRUE(scan && scan->is_object());
    EXPECT_EQ((*scan)["results"].size(), 300u);
  }
  if (std::filesystem::exists(dir / "fx.json")) {
    EXPECT_TRUE(FX(std::make_shared<Settings>()).cbr());
  }
  for (const char* list : {"market_prices.json", "steam_bulk.json"}) {
    if (!std::filesystem::exists(dir / list)) continue;
    auto bytes = read_file(dir / list);
    ASSERT_TRUE(bytes) << list;
    EXPECT_NO_THROW(prices::parse_plain(*bytes)) << list;
  }
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos) << e.path();
}

TEST(KillDuringWrites, EveryStoreIsWholeAfterEachKill) {
  int rounds = 200;
  if (const char* v = std::getenv("ORVN_KILL_ROUNDS")) rounds = std::max(1, std::atoi(v));
  test::Sandbox box;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  const std::string writer = (std::filesystem::path(ORVN_BINARY_DIR) / "orvane-store-writer").string();
  for (int round = 0; round < rounds; ++round) {
    {
      test::Child child(writer, {}, {{"ORVN_DATA_DIR", box.data().string()}});
      ASSERT_EQ(child.read_line(30), std::optional<std::string>("writing"));
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
      child.signal(SIGKILL);
      child.wait(10);
    }
    expect_every_store_whole(box.data(), round);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace orv
