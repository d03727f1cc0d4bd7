// orvane-verify-writer: a full verification of the held Steam scan against
// the simulator (in this process, on a fast clock so Steam's spacing costs
// no real time), through the program's own code, saving its rows as it
// goes. The kill test (tests/app/kill_during_verification_test.cc) kills it
// with SIGKILL at random moments and starts it again on the same folder.
//
//   ORVN_DATA_DIR=<folder> orvane-verify-writer
//
// The first start scans "steam>steam" (60 rows) when no scan is held (or
// ORVN_TEST_RESCAN is set); every start writes the market's lists (with
// their Steam data) as of the same moment, takes the held scans the way the
// program's start-up does, lets the Steam data age (so that every row asks
// again) and verifies the whole list. Prints "verifying" once the run
// starts and "done" when it has ended.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/data/data_dir.h"
#include "core/data/skin_db.h"
#include "core/favorites/saved_scans.h"
#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "core/scanner/scan_params.h"
#include "core/util/fs.h"
#include "server/app.h"
#include "server/scan_routes.h"
#include "core/verify/verification.h"
#include "sim/dataset.h"
#include "sim/documents.h"
#include "sim/world.h"
#include "support/fake_clock.h"
#include "support/sim_services.h"

int main() {
  using namespace orv;
  test::FastClock clock(1760000000.0);
  set_clock(&clock);
  test::SimServices sim;

  // The demo market's lists in the data folder, as a start-up finds them.
  sim::Dataset data = sim::load_dataset(sim::demo_dir());
  sim::World world = sim::build_world(data);
  sim::write_data_folder(world, data_dir(), clock.now());
  SkinDBOptions o;
  o.load_names = false;
  o.lang = "en";
  server::App app;
  auto db = std::make_shared<SkinDB>(parse_json(data.skins), o);
  auto book = std::make_shared<PriceBook>(std::make_shared<Settings>());
  book->settings->update([&](SettingsValues& v) { v.fx_manual = sim::usd_rub(sim->world(), clock.now()); });
  app.db.set(db);
  app.prices.set(book);
  app.settings.set(book->settings);
  app.fxr.set(std::make_shared<FX>(book->settings));
  app.loading.set_ready();

  load_saved_scans(app);
  const std::string key = "steam>steam";
  if (!app.state.scan_result(key) || std::getenv("ORVN_TEST_RESCAN")) {
    if (!begin_scan(app)) return 1;
    run_scan(app, ScanParams::from_json(Json{{"buy", "steam"}, {"sell", "steam"}, {"limit", 60}}));
    if (!app.state.scan_result(key)) {
      std::fprintf(stderr, "the scan found nothing: %s\n", app.state.scan().error.value_or("").c_str());
      return 1;
    }
  }
  // The Steam data written with the lists grows old: every row asks again.
  clock.sleep(SALES_MAX_AGE + 60);
  std::printf("verifying\n");
  std::fflush(stdout);
  run_verification(app, key, 0);
  std::printf("done\n");
  std::fflush(stdout);
  std::_Exit(0);
}
