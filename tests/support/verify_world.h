// An App ready to verify against the simulator: the demo market loaded into
// a price book at the test clock's time, every service address pointed at a
// simulator on a free port, and helpers to scan a scenario, age the caches
// and read the simulator's Steam requests.
//
// Header-only: only test programs that link orvane_sim include it.
#pragma once

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/favorites/saved_scans.h"
#include "core/fx/fx.h"
#include "core/util/tasks.h"
#include "core/scanner/scan_params.h"
#include "server/app.h"
#include "server/router.h"
#include "server/scan_routes.h"
#include "support/fake_clock.h"
#include "support/loaded_market.h"
#include "support/sim_services.h"
#include "support/wait.h"

namespace orv::test {

class VerifyWorld {
 public:
  static constexpr double kStart = 1760000000.0;

  // `clock` runs the whole world; it must outlive it.
  explicit VerifyWorld(Clock* clock) : scoped_(clock), market_(clock->now(), sim::demo_dir()) {
    app.db.set(market_.db);
    app.prices.set(market_.book);
    app.settings.set(market_.book->settings);
    // The rate of the simulated day, as the user's own rate.
    market_.book->settings->update([&](SettingsValues& v) { v.fx_manual = sim::usd_rub(sim_->world(), clock->now()); });
    app.fxr.set(std::make_shared<FX>(market_.book->settings));
    app.loading.set_ready();
  }

  // Scans a scenario with the given parameters over the defaults; returns
  // its stored result.
  std::shared_ptr<const StoredScan> scan(const std::string& buy, const std::string& sell, long long limit,
                                   Json more = Json::object()) {
    more["buy"] = buy;
    more["sell"] = sell;
    more["limit"] = limit;
    EXPECT_TRUE(begin_scan(app));
    run_scan(app, ScanParams::from_json(more));
    EXPECT_FALSE(app.state.scan().error) << *app.state.scan().error;
    return app.state.scan_result(buy + ">" + sell);
  }

  // Lets the cached order books and sales histories age past the time the
  // fetches reuse them, while their prices still count.
  void age_caches(Clock& clock, double seconds = SALES_MAX_AGE + 60) { clock.sleep(seconds); }

  // Market names of the Steam requests the simulator received: order
  // books by their item name ids, listing pages by their paths.
  std::vector<std::string> order_book_requests() const {
    std::vector<std::string> out;
    for (const auto& r : sim_.requests("steam", "itemordershistogram")) {
      auto at = r.query.find("item_nameid=");
      out.push_back(at == std::string::npos ? "" : r.query.substr(at + 12));
    }
    return out;
  }
  std::vector<std::string> history_requests() const {
    std::vector<std::string> out;
    for (const auto& r : sim_.requests("steam", "/market/listings/730/")) out.push_back(r.path);
    return out;
  }

  // One API request straight to the routes (no socket): status and body.
  std::pair<int, Json> call(const std::string& method, const std::string& target, const std::string& body = "") {
    server::Request req;
    req.method = method;
    req.target = target;
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    req.body = body;
    server::Reply r = server::api_routes().dispatch(app, req);
    return {r.status, parse_json(r.bytes())};
  }
  std::pair<int, Json> post(const std::string& path, const Json& body) {
    return call("POST", path, dump_compact(body));
  }

  SimServices& sim() { return sim_; }
  PriceBook& book() { return *market_.book; }
  const SkinDB& db() { return *market_.db; }
  const std::filesystem::path data() const { return market_.box.data(); }

  server::App app;

 private:
  ScopedClock scoped_;
  SimServices sim_;
  LoadedMarket market_;
};

// The saved scan of a scenario, or null when none is saved.
inline Json saved_scan(const std::string& key) {
  auto all = all_last_scans();
  return all.count(key) ? all[key] : Json();
}

// The newest fetch time among a price book's cached entries (0 when empty).
template <class Map>
double newest(const Map& entries) {
  double t = 0;
  for (const auto& [name, e] : entries) t = std::max(t, static_cast<double>(e.ts));
  return t;
}

// Waits (real time) until no background task of the test runs any more:
// the workspace's and the process's (the catalogue's refreshes).
inline bool tasks_done(const Workspace& ws) {
  return wait_for([&] { return ws.tasks.running() == 0 && background().running() == 0; }, 30);
}

}  // namespace orv::test
