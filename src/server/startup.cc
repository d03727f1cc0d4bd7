#include "server/startup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/data/data_dir.h"
#include "core/data/skin_db.h"
#include "core/favorites/favorites.h"
#include "core/favorites/saved_scans.h"
#include "core/scanner/scan_run.h"
#include "core/fx/fx.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/util/fs.h"
#include "core/notify/notices.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/log.h"
#include "core/util/tasks.h"
#include "core/autoscan/auto_scan.h"
#include "server/front.h"
#include "server/http_server.h"
#include "server/price_startup.h"
#include "server/router.h"

namespace orv::server {

std::string fatal_loading_message(const std::string& message) {
  return "Не удалось загрузить данные: " + message + ". Проверь интернет и перезапусти.";
}

std::string unwritable_folder_text() {
  return "В папку данных «" + path_utf8(data_dir()) + "» нельзя записать. Проверь права на неё и перезапусти.";
}

std::string bind_failure_text(const std::exception& e, int port) {
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) {
    const int code = s->code().value();
    // EADDRINUSE on Linux, WSAEADDRINUSE and WSAEACCES (a port held
    // exclusively) on Windows.
    if (code == EADDRINUSE || code == 10048 || code == 10013)
      return "Порт " + std::to_string(port) +
             " занят: его держит другая программа или уже запущенный Orvane. Закрой её или выбери другой порт.";
  }
  return e.what();
}

AlreadyRunning::AlreadyRunning(int port)
    : AppError(port > 0 ? "Orvane уже запущен с этой папкой данных: http://127.0.0.1:" + std::to_string(port)
                        : std::string("Orvane уже запущен с этой папкой данных")),
      port_(port) {}

void claim_data_folder(App& app, int port) {
  // A program that is just ending lets go within this.
  constexpr double kGrace = 3;
  int running = 0;
  try {
    app.instance = InstanceLock::take(data_path("orvane.lock"), kGrace, running);
  } catch (const std::system_error& e) {
    log_failure("start: data folder", e);
    throw AppError(unwritable_folder_text());
  }
  if (!app.instance) throw AlreadyRunning(running);
  app.instance->set_port(port);
}

int bind_and_claim(App& app, HttpServer& http, int port) {
  int bound = 0;
  try {
    bound = http.bind("127.0.0.1", port);
  } catch (const std::exception& e) {
    log_failure("start: port", e);
    throw AppError(bind_failure_text(e, port));
  }
  claim_data_folder(app, bound);
  return bound;
}

std::shared_ptr<Settings> open_settings(App& app) {
  if (auto settings = app.settings.get()) return settings;
  // Leftovers of a killed write; all of them once this program holds the
  // data folder.
  if (app.instance)
    remove_all_temporaries();
  else
    remove_stray_temporaries();
  auto settings = Settings::load();
  if (settings->damage_note()) app.loading.add_warning(*settings->damage_note());
  app.settings.set(settings);
  return settings;
}

namespace {

// Sleeps, runs one pass, again, until the program stops. A failing pass is
// logged and the loop goes on.
template <class Pass>
void run_forever(App& app, double sleep_seconds, Pass pass, const char* name) {
  while (app.tasks.wait(sleep_seconds)) {
    try {
      pass(app);
    } catch (const std::exception& e) {
      log_failure(name, e);
    }
  }
}

void start_loops_now(App& app) {
  app.tasks.start("due-notice loop", [&app] { run_forever(app, NOTIFY_LOOP_SLEEP, notify_pass, "due-notice loop"); });
  app.tasks.start("price loop", [&app] { run_forever(app, PRICES_LOOP_SLEEP, prices_pass, "price loop"); });
  app.tasks.start("auto-scan loop", [&app] { run_forever(app, AUTO_LOOP_SLEEP, auto_pass, "auto-scan loop"); });
}

}  // namespace

void notify_pass(App& app) {
  auto book = app.prices.get();
  if (!book) return;
  notify::run_due(app.journal, *book->settings, notice_rate(app));
}

void prices_pass(App& app) {
  auto book = app.prices.get();
  if (!book) return;
  refresh_old_price_lists(app, *book);
}

void auto_pass(App& app) {
  if (auto_due(app, orv::clock().now()) && claim_auto_run(app, false)) auto_run(app);
}

void init_data(App& app, bool start_loops) {
  // The stores read at start: a damaged one is set aside now and said on
  // the page, as a damaged settings file is.
  try {
    for (auto note : {favorites::set_aside_if_damaged(), app.journal.set_aside_if_damaged()})
      if (note) app.loading.add_warning(*note);
  } catch (const std::exception& e) {
    log_failure("start-up: stores", e);
  }
  try {
    // 1-2. The catalogue, in the current language (published as app.db).
    app.loading.set_stage("Загружаю базу скинов…");
    SkinDBOptions catalogue;
    catalogue.lang = current_lang();
    app.db.set(SkinDB::build(catalogue));

    // 3. The price book on the settings store (opened before anything else)
    //    loads every cache.
    auto book = std::make_shared<PriceBook>(open_settings(app));
    book->set_catalogue_names(app.db.get()->market_name_count());

    // 4-6. Price-list jobs: the ones that must wait run here, the rest on a
    //      background thread.
    run_price_jobs(app, book);

    // 7-8. The currency-rate holder (published as app.fxr) and its refresh.
    auto fx = start_rate(app, book);

    // 9. Publish the price book (app.prices) with its rouble rate.
    app.prices.set(book);
    sync_rub_per_usd(*book, *fx);

    // 10. The saved scans of every scenario, names in the current language.
    load_saved_scans(app);

    // 11. Ready.
    app.loading.set_ready();
  } catch (const Cancelled& e) {
    // The program is ending: a download cut short is no failure to log.
    if (app.tasks.stopping()) return;
    log_failure("start-up", e);
    app.loading.fail(fatal_loading_message(e.what()));
    return;
  } catch (const std::system_error& e) {
    // A file that cannot be written is no matter of the internet.
    log_failure("start-up", e);
    app.loading.fail(unwritable_folder_text());
    return;
  } catch (const std::exception& e) {
    log_failure("start-up", e);
    app.loading.fail(fatal_loading_message(e.what()));
    return;
  }
  // 12. The due notices, once.
  try {
    notify_pass(app);
  } catch (const std::exception& e) {
    log_failure("start-up: due notices", e);
  }

  // 13. The three loops.
  if (start_loops) {
    try {
      start_loops_now(app);
    } catch (const std::exception& e) {
      log_failure("start-up: loops", e);
    }
  }

  // 14. The hold-expiry tasks agree with the journal (after the due notices,
  //     which remove their own). Only the program that holds the data
  //     folder: a task another program of the folder is making must not go.
  //     Failures are in the error log; the start goes on.
  if (app.instance) {
    try {
      notify::reconcile_tasks(app.journal);
    } catch (const std::exception& e) {
      log_failure("start-up: tasks", e);
    }
  }
}

std::string start_background(App& app, int port, bool start_loops) {
  auto http = std::make_unique<HttpServer>(
      [&app](const Request& req) { return handle_request(app, api_routes(), req); }, ServerLimits{},
      [&app](const Request& req) { return handle_quick_request(app, api_routes(), req); });
  int bound = bind_and_claim(app, *http, port);
  set_lang(saved_lang(*open_settings(app)));
  app.tasks.start("start-up", [&app, start_loops] { init_data(app, start_loops); });
  app.port.store(bound);
  http->start();
  app.http = std::move(http);
  return "http://127.0.0.1:" + std::to_string(bound);
}

bool end_work(App& app, double timeout) {
  // Every stop at once: the application's tasks, the process's (the
  // catalogue's refreshes, the updater's download) and the local API.
  app.tasks.stop();
  background().stop();
  if (app.http) {
    app.http->stop();
    app.http.reset();
  }
  const auto start = std::chrono::steady_clock::now();
  bool all = app.tasks.stop_and_join(timeout);
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return background().stop_and_join(std::max(0.1, timeout - spent)) && all;
}

}  // namespace orv::server
