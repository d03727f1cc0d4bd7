// The simulated market as the price book takes it in: a data folder written
// by the simulator loads whole, and every name can be bought and sold.
#include <gtest/gtest.h>

#include "core/prices/price_book.h"
#include "sim/dataset.h"
#include "sim/documents.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"
#include "support/fixed_values.h"

namespace orv::sim {
namespace {

using test::kLiveNow;


TEST(SimPriceBook, LoadsTheSimulatorsDataFolderAndPricesEveryName) {
  test::Sandbox box;
  test::FastClock clock(kLiveNow);
  test::ScopedClock scoped(&clock);
  World w = build_world(load_dataset(demo_dir()));
  write_data_folder(w, box.data(), kLiveNow);
  PlainDocuments docs = plain_documents(w, kLiveNow);

  PriceBook book(std::make_shared<Settings>());
  size_t n = w.items().size(), with_bid = 0, history = 0;
  for (const Item& it : w.items()) with_bid += it.bid.has_value();
  EXPECT_EQ(book.market()->size(), n);
  EXPECT_EQ(book.market_time(), static_cast<long long>(kLiveNow));
  EXPECT_EQ(book.steam_bulk()->size(), n);
  EXPECT_EQ(book.steam_list()->size(), n);
  EXPECT_EQ(book.steam_bids()->size(), with_bid);
  // Both caches pass their age filters at `now`.
  EXPECT_EQ(book.steam_cache_size().sales, n);
  EXPECT_EQ(book.steam_cache_size().depth, n);

  for (const Item& it : w.items()) {
    const std::string& h = it.name.hash_name;
    auto market = book.quote([&](const Selector& q) { return q.buy(h, Source::market); });
    ASSERT_TRUE(market) << h;
    EXPECT_DOUBLE_EQ(market->price, it.market_price) << h;
    auto steam = book.quote([&](const Selector& q) { return q.buy(h, Source::steam); });
    ASSERT_TRUE(steam) << h;
    EXPECT_DOUBLE_EQ(steam->price, it.ask) << h;
    EXPECT_EQ(steam->volume, it.count) << h;
    EXPECT_TRUE(book.quote([&](const Selector& q) { return q.sell(h, Source::best, SellMode::history); }))
        << h;
    EXPECT_EQ(book.quote([&](const Selector& q) { return q.buy(h, Source::order); }).has_value(),
              it.bid.has_value())
        << h;
    const nlohmann::json& sales = docs.sales_cache[h];
    bool prices = !sales.contains("none") && sales["d30"]["n"].get<int>() >= 5;
    EXPECT_EQ(book.quote([&](const Selector& q) { return q.sale_price(h); }).has_value(), prices) << h;
    history += prices;
  }
  // Most names sell by their history, as on the real market.
  EXPECT_GT(history, n * 8 / 10);

  // The parsed documents apply the same way as the files.
  PriceBook applied(std::make_shared<Settings>());
  applied.apply_market(docs.market);
  applied.apply_steam_bulk(docs.steam_bulk);
  applied.apply_skinstrack(docs.skinstrack);
  EXPECT_EQ(applied.market()->size(), n);
  EXPECT_EQ(applied.steam_list()->size(), n);
}

}  // namespace
}  // namespace orv::sim
