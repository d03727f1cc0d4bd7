#include "server/startup.h"

#include <thread>

#include "core/data/skin_db.h"
#include "core/favorites/saved_scans.h"
#include "core/fx/fx.h"
#include "core/i18n/lang.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/log.h"
#include "server/front.h"
#include "server/http_server.h"
#include "server/price_startup.h"
#include "server/router.h"

namespace orv::server {

std::string fatal_loading_message(const std::string& message) {
  return "Не удалось загрузить данные: " + message + ". Проверь интернет и перезапусти.";
}

void publish_settings(App& app, std::shared_ptr<Settings> settings) {
  std::lock_guard<std::mutex> g(app.lang_mu);
  if (app.lang_chosen_early && settings->lang() != app.lang_chosen_early) {
    settings->set("lang", *app.lang_chosen_early);
    try {
      settings->save();
    } catch (const std::exception& e) {
      log_failure("start-up: saving the chosen language", e);
    }
  }
  app.lang_chosen_early.reset();
  app.settings.set(std::move(settings));
}

namespace {

template <class Pass>
void run_forever(App& app, double sleep_seconds, Pass pass, const char* name) {
  for (;;) {
    orv::clock().sleep(sleep_seconds);
    try {
      pass(app);
    } catch (const std::exception& e) {
      log_failure(name, e);
    }
  }
}

void start_loops_now(App& app) {
  std::thread([&app] { run_forever(app, NOTIFY_LOOP_SLEEP, notify_pass, "due-notice loop"); }).detach();
  std::thread([&app] { run_forever(app, PRICES_LOOP_SLEEP, prices_pass, "price loop"); }).detach();
  std::thread([&app] { run_forever(app, AUTO_LOOP_SLEEP, auto_pass, "auto-scan loop"); }).detach();
}

}  // namespace

void notify_pass(App& app) {
  if (!app.prices) return;
  // The due hold-expiry notices join here with the journal.
}

void prices_pass(App& app) {
  auto book = app.prices.get();
  if (!book) return;
  refresh_old_price_lists(*book);
}

void auto_pass(App& app) {
  if (!app.prices) return;
  // The auto-scan joins here.
}

void init_data(App& app, bool start_loops) {
  try {
    // 1-2. The catalogue, in the current language (published as app.db).
    app.loading.set_stage("Загружаю базу скинов…");
    SkinDBOptions catalogue;
    catalogue.lang = current_lang();
    app.db.set(SkinDB::build(catalogue));

    // 3. The price book loads the settings and every cache.
    auto book = std::make_shared<PriceBook>();
    publish_settings(app, book->settings);

    // 4-6. Price-list jobs: the ones that must wait run here, the rest on a
    //      background thread.
    run_price_jobs(app, book);

    // 7-8. The currency-rate holder (published as app.fxr) and its refresh.
    auto fx = start_rate(app, book);

    // 9. Publish the price book (app.prices) with its rouble rate.
    app.prices.set(book);
    sync_rub_per_usd(*book, *fx);

    // 10. The saved scans of every scenario, names in the current language.
    std::map<std::string, std::shared_ptr<const Json>> scans;
    for (auto& [key, result] : all_last_scans()) {
      app.db.get()->fix_names(result);
      scans[key] = std::make_shared<const Json>(std::move(result));
    }
    app.state.set_scan_results(std::move(scans));

    // 11. Ready.
    app.loading.set_ready();
  } catch (const std::exception& e) {
    log_failure("start-up", e);
    app.loading.fail(fatal_loading_message(e.what()));
    return;
  }
  // 12. The due notices, once.

  // 13. The three loops.
  if (start_loops) {
    try {
      start_loops_now(app);
    } catch (const std::exception& e) {
      log_failure("start-up: loops", e);
    }
  }
}

std::string start_background(App& app, int port, bool start_loops) {
  std::thread([&app, start_loops] { init_data(app, start_loops); }).detach();
  auto http = std::make_unique<HttpServer>(
      [&app](const Request& req) { return handle_request(app, api_routes(), req); });
  int bound = http->bind("127.0.0.1", port);
  app.port.store(bound);
  http->start();
  app.http = std::move(http);
  return "http://127.0.0.1:" + std::to_string(bound);
}

}  // namespace orv::server
