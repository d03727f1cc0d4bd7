// orvane-store-writer: writes every store of the data folder over and over,
// through the program's own code, until it is killed. The kill test
// (tests/app/kill_during_writes_test.cc) kills it with SIGKILL at random
// moments and checks that every file is still whole.
//
//   ORVN_DATA_DIR=<folder> orvane-store-writer
//
// Prints "writing" once everything is set up, then loops.
#include <cstdio>
#include <string>
#include <vector>

#include "core/data/settings.h"
#include "core/favorites/favorites.h"
#include "core/favorites/saved_scans.h"
#include "core/fx/fx.h"
#include "core/journal/journal.h"
#include "core/prices/price_book.h"
#include "fakes/price_fakes.h"

int main() {
  using namespace orv;
  test::PriceFakes fakes;
  // A real-sized Market.CSGO list, so that its write takes a while.
  std::vector<std::string> items;
  for (int i = 0; i < 30000; ++i) items.push_back(test::market_item("Item " + std::to_string(i), "1.5", "3"));
  fakes.on_market(test::Answer{200, test::market_list(items, 1700000000)});

  auto settings = Settings::load();
  PriceBook book(settings);
  FX fx(settings);
  Json scan = Json::object();
  Json rows = Json::array();
  for (int i = 0; i < 300; ++i) rows.push_back(Json{{"roi", i}, {"name", std::string(2000, 'x')}});
  scan["results"] = rows;
  scan["params"] = Json{{"buy", "market"}, {"sell", "market"}};

  std::printf("writing\n");
  std::fflush(stdout);
  for (long long round = 0;; ++round) {
    // A file of some size (about 20 KB), so a kill often lands mid-write.
    std::vector<std::string> seen;
    for (int k = 0; k < 200; ++k) seen.push_back("key_" + std::to_string(k) + std::string(100, 'a' + round % 26));
    settings->update([&](SettingsValues& v) { v.auto_seen = std::move(seen); });
    settings->save();
    Json contract = {{"buy", "market"}, {"sell", "market"},
                     {"spec", Json::array({Json{{"name", "A" + std::to_string(round)}, {"float", 0.1}, {"count", 10}}})}};
    Json fav = favorites::add(contract);
    if (round % 3 == 0) favorites::remove(fav["id"].get<std::string>());
    journal::Journal journal;
    Json entry = journal.add(contract, Json(), nullptr);
    journal.update(entry["id"].get<std::string>(), {{"sold_price", round}});
    if (round % 3 == 0) journal.remove(entry["id"].get<std::string>());
    scan["seconds"] = round;
    save_last_scan(scan);
    fx.refresh(true);
    book.refresh_market();
    book.refresh_steam_bulk();
  }
}
