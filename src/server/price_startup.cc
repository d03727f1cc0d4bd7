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

namespace orv::server {

namespace {

constexpr double kNoAge = 1e9;  // a list without an age counts as this old
constexpr double kMarketMaxAge = 3600;
constexpr double kBulkMaxAge = 43200;

std::atomic<int> running_refreshes{0};

// A detached background thread that is counted while it runs.
void spawn(std::function<void()> f) {
  running_refreshes.fetch_add(1);
  try {
    std::thread([f = std::move(f)]() mutable {
      {
        auto run = std::move(f);
        try {
          run();
        } catch (const std::exception& e) {
          log_failure("start-up refresh", e);
        }
      }
      running_refreshes.fetch_sub(1);
    }).detach();
  } catch (...) {
    running_refreshes.fetch_sub(1);
    throw;
  }
}

struct PriceJob {
  bool must_wait;
  const char* stage;
  std::function<void()> refresh;
  const char* prefix;
};

void run_job(App& app, const PriceJob& job) {
  try {
    job.refresh();
  } catch (const std::exception& e) {
    app.loading.add_warning(std::string(job.prefix) + ": " + e.what());
  }
}

}  // namespace

void run_price_jobs(App& app, const std::shared_ptr<PriceBook>& book) {
  std::vector<PriceJob> jobs;
  const bool market_empty = book->market()->empty();
  if (market_empty || book->market_age().value_or(kNoAge) > kMarketMaxAge)
    jobs.push_back({market_empty, "Загружаю цены Market.CSGO…", [book] { book->refresh_market(); },
                    "Цены Market.CSGO не обновились"});
  const bool bulk_empty = book->steam_bulk()->empty();
  if (bulk_empty || book->steam_bulk_age().value_or(kNoAge) > kBulkMaxAge)
    jobs.push_back({bulk_empty, "Загружаю оценку цен Steam…", [book] { book->refresh_steam_bulk(); },
                    "Оценка цен Steam не обновилась"});
  if (!book->skinstrack_key().empty())
    // Not forced: the refresh itself decides whether its list is old enough.
    jobs.push_back({false, "Загружаю текущие лоты Steam (Skinstrack)…",
                    [book] { book->refresh_skinstrack(false); }, "Лоты Steam не обновились"});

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
    spawn([&app, later = std::move(later)] {
      for (const auto& job : later) run_job(app, job);
    });
  }
}

void sync_rub_per_usd(PriceBook& book, const FX& fx) {
  static std::mutex mu;
  std::lock_guard<std::mutex> g(mu);
  double rate = fx.rate();
  book.set_rub_per_usd(rate != 0 ? std::optional<double>(rate) : std::nullopt);
}

std::shared_ptr<FX> start_rate(App& app, const std::shared_ptr<PriceBook>& book) {
  auto fx = std::make_shared<FX>(book->settings);
  app.fxr.set(fx);
  auto step = [&app, book, fx] {
    try {
      fx->refresh(false);
    } catch (const std::exception& e) {
      // With a cached daily rate a failure is silent.
      auto cached = fx->cbr();
      if (!cached || *cached == 0)
        app.loading.add_warning(std::string("Курс доллара не загрузился (") + e.what() +
                                "), суммы показаны в долларах");
    }
    // The book may not be published yet; its rate is set again when it is.
    sync_rub_per_usd(*book, *fx);
  };
  auto cached = fx->cbr();
  if (cached && *cached != 0) {
    spawn(step);
  } else {
    app.loading.set_stage("Загружаю курс доллара…");
    step();
  }
  return fx;
}

void refresh_old_price_lists(PriceBook& book) {
  if (!book.skinstrack_key().empty()) {
    try {
      book.refresh_skinstrack(false);
    } catch (const std::exception&) {
    }
  }
  if (book.market_age().value_or(kNoAge) > kMarketMaxAge) {
    try {
      book.refresh_market();
    } catch (const std::exception&) {
    }
  }
  if (book.steam_bulk_age().value_or(kNoAge) > kBulkMaxAge) {
    try {
      book.refresh_steam_bulk();
    } catch (const std::exception&) {
    }
  }
}

int startup_refreshes_running() { return running_refreshes.load(); }

}  // namespace orv::server
