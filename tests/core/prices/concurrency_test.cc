// Refreshes replace whole lists and fetches replace single entries while
// other threads price: readers must never see a map being filled, a torn
// value or a mix of two generations inside one pinned view. Run under
// ThreadSanitizer by scripts/test.sh (tests named Concurrent*).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/fx/fx.h"
#include "core/prices/price_book.h"
#include "fakes/price_fakes.h"
#include "support/sandbox.h"

namespace orv {
namespace {

constexpr int kNames = 2000;
constexpr int kGenerations = 40;

std::string name(int i) { return "Skin " + std::to_string(i) + " (Field-Tested)"; }

// Every price of generation g is g (Market.CSGO) and g + 0.5 (bulk feed).
prices::PlainJson market_doc(int g) {
  prices::PlainJson items = prices::PlainJson::array();
  for (int i = 0; i < kNames; ++i)
    items.push_back({{"market_hash_name", name(i)}, {"price", g}, {"volume", g}});
  return {{"success", true}, {"time", 1700000000 + g}, {"items", items}};
}

prices::PlainJson bulk_doc(int g) {
  prices::PlainJson doc = prices::PlainJson::object();
  for (int i = 0; i < kNames; ++i) doc[name(i)] = {{"last_24h", g + 0.5}};
  return doc;
}

bool whole_generation(double price) {
  return price >= 1 && price <= kGenerations && std::trunc(price) == price;
}

TEST(ConcurrentPricing, ListsAreReplacedWhileThreadsPrice) {
  test::Sandbox box;
  PriceBook book(std::make_shared<Settings>());
  book.apply_market(market_doc(1));
  book.apply_steam_bulk(bulk_doc(1));

  std::atomic<bool> done{false};
  std::atomic<long> lookups{0}, bad{0}, mixed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      while (!done.load()) {
        for (int i = r; i < kNames; i += 7) {
          std::string h = name(i);
          auto b = book.quote([&](const Selector& q) { return q.buy(h, Source::market); });
          auto s = book.quote([&](const Selector& q) { return q.sell(h, Source::best, SellMode::ask); });
          auto e = book.quote([&](const Selector& q) { return q.steam_buy(h); });
          if (!b || !whole_generation(b->price) || b->volume != static_cast<long long>(b->price)) ++bad;
          if (!s || s->gross <= 0) ++bad;
          if (e && e->price != std::trunc(e->price) + 0.5 && !whole_generation(e->price)) ++bad;
          lookups += 3;
        }
        // One pinned view sees one generation of every list.
        auto v = book.view();
        auto first = v.buy(name(0), Source::market);
        auto last = v.buy(name(kNames - 1), Source::market);
        if (!first || !last || first->price != last->price) ++mixed;
        auto bulk_first = v.tables().steam_bulk->find(name(0));
        auto bulk_last = v.tables().steam_bulk->find(name(kNames - 1));
        if (bulk_first->second.price != bulk_last->second.price) ++mixed;
      }
    });
  }
  std::thread writer([&] {
    for (int g = 2; g <= kGenerations; ++g) {
      book.apply_market(market_doc(g));
      book.apply_steam_bulk(bulk_doc(g));
      LiveSteamEntry live;
      live.price = g;
      live.volume = 1;
      live.ts = 1.7e9;
      book.put_steam(name(g % kNames), live);
      book.set_fees(Fees{0.05, g % 2 ? 0.13 : 0.1});
      book.set_cap_outliers(g % 3 != 0);
      book.set_rub_per_usd(g % 2 ? std::optional<double>(90.0 + g) : std::nullopt);
    }
    done = true;
  });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(book.market()->at(name(0)).price, kGenerations);
  EXPECT_EQ(book.steam()->size(), static_cast<size_t>(kGenerations - 1));
}

TEST(ConcurrentPricing, SingleEntryWritersNeverLoseEachOthersEntries) {
  test::Sandbox box;
  PriceBook book(std::make_shared<Settings>());
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        std::string h = name(w * 1000 + i);
        SalesEntry s;
        s.none = true;
        s.ts = 1.7e9;
        book.put_sales(h, s);
        DepthEntry d;
        d.ts = 1.7e9;
        book.put_depth(h, d);
        book.save_steam_cache(i % 10 == 0);
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(book.sales()->size(), 200u);
  EXPECT_EQ(book.depth()->size(), 200u);
}

TEST(ConcurrentRate, RefreshesRaceReadersOfTheRate) {
  test::Sandbox box;
  test::PriceFakes fakes;
  FX fx(std::make_shared<Settings>());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      Json info = fx.info();
      double rate = fx.rate();
      if (rate != 0 && rate != 76.4849) ++bad;
      if (info["cbr"].is_number() && info["cbr_date"] != "2022-02-03") ++bad;
    }
  });
  std::thread a([&] {
    for (int i = 0; i < 10; ++i) fx.refresh(true);
  });
  std::thread b([&] {
    for (int i = 0; i < 10; ++i) fx.refresh(true);
  });
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(fx.cbr(), 76.4849);
}

}  // namespace
}  // namespace orv
