#include "server/price_startup.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "core/util/log.h"
#include "core/util/tasks.h"

namespace orv::server {

namespace {

constexpr double kNoAge = 1e9;  // a list without an age counts as this old
constexpr double kMarketMaxAge = 3600;
constexpr double kBulkMaxAge = 43200;

struct PriceJob {
  bool must_wait;
  const char* stage;
  const PriceList& list;
  std::function<void()> refresh;
};

void run_job(App& app, const PriceJob& job) {
  try {
    refresh_reported(app, job.list, job.refresh);
  } catch (const std::exception&) {
    // Reported as the list's warning.
  }
}

}  // namespace

const PriceList MARKET_LIST{"market", "Цены Market.CSGO не обновились"};
const PriceList STEAM_BULK_LIST{"steam_bulk", "Оценка цен Steam не обновилась"};
const PriceList SKINSTRACK_LIST{"skinstrack", "Лоты Steam не обновились"};

void refresh_reported(App& app, const PriceList& list, const std::function<void()>& refresh) {
  try {
    refresh();
  } catch (const std::exception& e) {
    app.loading.set_warning(list.source, std::string(list.prefix) + ": " + e.what());
    throw;
  }
  app.loading.clear_warning(list.source);
}

void run_price_jobs(App& app, const std::shared_ptr<PriceBook>& book) {
  std::vector<PriceJob> jobs;
  const bool market_empty = book->market()->empty();
  if (market_empty || book->market_age().value_or(kNoAge) > kMarketMaxAge)
    jobs.push_back({market_empty, "Загружаю цены Market.CSGO…", MARKET_LIST, [book] { book->refresh_market(); }});
  const bool bulk_empty = book->steam_bulk()->empty();
  if (bulk_empty || book->steam_bulk_age().value_or(kNoAge) > kBulkMaxAge)
    jobs.push_back({bulk_empty, "Загружаю оценку цен Steam…", STEAM_BULK_LIST, [book] { book->refresh_steam_bulk(); }});
  if (!book->skinstrack_key().empty())
    // Not forced: the refresh itself decides whether its list is old enough.
    jobs.push_back({false, "Загружаю текущие лоты Steam (Skinstrack)…", SKINSTRACK_LIST,
                    [book] { book->refresh_skinstrack(false); }});

  std::vector<PriceJob> later;
  for (auto& job : jobs) {
    if (!job.must_wait) {
      later.push_back(std::move(job));
      continue;
    }
    app.loading.set_stage(job.stage);
    run_job(app, job);
  }
  if (!later.empty()) {
    // A list that exists but is old serves until its refresh lands.
    app.tasks.start("start-up price refresh", [&app, later = std::move(later)] {
      for (const auto& job : later) run_job(app, job);
    });
  }
}

std::shared_ptr<FX> start_rate(App& app, const std::shared_ptr<PriceBook>& book) {
  auto fx = std::make_shared<FX>(book->settings);
  app.fxr.set(fx);
  auto step = [&app, book, fx] {
    try {
      fx->refresh(false);
      app.loading.clear_warning("rate");
    } catch (const std::exception& e) {
      // With a cached daily rate a failure is silent.
      auto cached = fx->cbr();
      if (!cached || *cached == 0)
        app.loading.set_warning("rate", std::string("Курс доллара не загрузился (") + e.what() +
                                            "), суммы показаны в долларах");
    }
    // The book may not be published yet; its rate is set again when it is.
    sync_rub_per_usd(*book, *fx);
  };
  auto cached = fx->cbr();
  if (cached && *cached != 0) {
    app.tasks.start("start-up rate refresh", step);
  } else {
    app.loading.set_stage("Загружаю курс доллара…");
    step();
  }
  return fx;
}

void refresh_old_price_lists(App& app, PriceBook& book) {
  // Three independent steps: a failure of one is logged, shown as the list's
  // warning, and the next step runs.
  auto step = [&app](const PriceList& list, const std::function<void()>& refresh) {
    try {
      refresh_reported(app, list, refresh);
    } catch (const std::exception& e) {
      log_failure(std::string("price loop: ") + list.source, e);
    }
  };
  if (!book.skinstrack_key().empty()) step(SKINSTRACK_LIST, [&] { book.refresh_skinstrack(false); });
  if (book.market_age().value_or(kNoAge) > kMarketMaxAge) step(MARKET_LIST, [&] { book.refresh_market(); });
  if (book.steam_bulk_age().value_or(kNoAge) > kBulkMaxAge) step(STEAM_BULK_LIST, [&] { book.refresh_steam_bulk(); });
}

}  // namespace orv::server
