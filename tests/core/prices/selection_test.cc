// Price selection: which source prices a purchase or a sale, and at what.
#include "core/prices/selection.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/prices/ladder.h"
#include "support/fixed_values.h"

namespace orv {
namespace {

using test::kNow;

// Apart from other_listing, the builders in Prices all write to this one name, so calls chained on
// one Prices describe a single item as several sources see it. A second call that writes the same
// map replaces the earlier entry.
const char* const H = "AK-47 | Redline (Field-Tested)";

// Maps of one snapshot, filled case by case.
struct Prices {
  MarketMap market;
  SteamMap steam;
  BulkMap bulk;
  ListingMap list;
  BidMap bids;
  DepthMap depth;
  SalesMap sales;
  // Stays 0 until listing or other_listing runs. It is one stamp for the whole Skinstrack list,
  // not one for each name.
  double list_time = 0;
  PriceTables t;

  Prices& on_market(double price, long long volume = 5) {
    market[H] = {price, volume};
    return *this;
  }
  // A live entry fetched `age` seconds ago; a null price means nothing was listed.
  Prices& live(std::optional<double> price, long long volume = 3, double age = 60,
               std::optional<double> bid = {}) {
    // The timestamp is worked back from `age`, so an age of STEAM_MAX_AGE puts the entry exactly
    // on the limit and STEAM_MAX_AGE - 1 puts it one second inside.
    LiveSteamEntry e;
    e.price = price;
    e.volume = volume;
    e.ts = kNow - age;
    e.bid = bid;
    steam[H] = e;
    return *this;
  }
  Prices& on_bulk(double price, bool recent = true) {
    bulk[H] = {price, recent};
    return *this;
  }
  // A Skinstrack listing (and bid) for the name.
  Prices& listing(double price, long long count = 7, std::optional<double> bid = {}) {
    list[H] = {price, count};
    // Without a bid the map gets no entry at all, which is a different state from a stored bid of
    // zero.
    if (bid) bids[H] = *bid;
    list_time = kNow - 600;
    return *this;
  }
  Prices& other_listing() {
    // Makes the list non-empty while the tested name is still missing from it. That is how the
    // cases tell "no list loaded" from "list loaded, name not listed".
    list["Other | Skin (Minimal Wear)"] = {1.0, 1};
    list_time = kNow - 600;
    return *this;
  }
  Prices& histogram(std::optional<double> bid, long long qty = 4, double age = 100) {
    DepthEntry d;
    d.ts = kNow - age;
    d.v = 2;
    // Marks the bid as a field that was present, so an empty `bid` means the histogram had no
    // buyer rather than that the entry lacks the information.
    d.has_bid = true;
    d.bid = bid;
    d.bid_qty = qty;
    depth[H] = d;
    return *this;
  }
  Prices& history(long long n30, double med30, long long n7 = 0, std::optional<double> med7 = {},
                  double age = 100) {
    SalesEntry s;
    s.ts = kNow - age;
    // One figure fills all three price fields after the count, so cases built this way cannot show
    // which of the three the selector reads. A case that depends on the difference has to fill its
    // own entry.
    s.d30 = {n30, med30, med30, med30};
    s.d7 = {n7, med7, med7, med7};
    sales[H] = s;
    return *this;
  }
  Prices& no_history_page() {
    SalesEntry s;
    // A page that was fetched and had no history. This is not the same as having no entry in
    // `sales`, and the hist_opt sell cases rely on both states being available.
    s.none = true;
    s.ts = kNow - 100;
    sales[H] = s;
    return *this;
  }
  // Copies every map at the moment of the call, so builder calls made later reach only a selector
  // created after them. `t` is refilled on each call, and ages are measured from kNow rather than
  // from a running clock.
  Selector sel(PriceTerms terms = {}) {
    t.market = std::make_shared<MarketMap>(market);
    t.steam = std::make_shared<SteamMap>(steam);
    t.steam_bulk = std::make_shared<BulkMap>(bulk);
    t.steam_list = std::make_shared<ListingMap>(list);
    t.steam_bids = std::make_shared<BidMap>(bids);
    t.depth = std::make_shared<DepthMap>(depth);
    t.sales = std::make_shared<SalesMap>(sales);
    t.steam_list_time = list_time;
    return Selector(t, terms, kNow);
  }
};

// One row: what to fill, which source to ask and the quote expected. When `price` is empty the
// test stops before reading `label` and `volume`, so such rows leave them at their defaults.
struct BuyCase {
  const char* what;
  std::function<void(Prices&)> setup;
  Source source;
  std::optional<double> price;  // none: no quote
  QuoteSource label = QuoteSource::market;
  long long volume = 0;
};

TEST(BuyPrice, PicksTheCheapestSourceUnderItsRules) {
  // The two limits behave differently at the edge. A live entry aged exactly STEAM_MAX_AGE is
  // already stale, while the bulk floor is inclusive: with Market.CSGO at 10.00 the floor is 7.00,
  // so 6.99 gives no quote and 7.00 does. In the capped order row, any step above the bid of 1.00
  // would pass the listing at 1.00, so the price stays at 1.00.
  const BuyCase cases[] = {
      {"equal prices on both markets give Market.CSGO", [](Prices& p) { p.on_market(10, 5).live(10.0, 3); },
       Source::best, 10, QuoteSource::market, 5},
      {"a cheaper live listing wins", [](Prices& p) { p.on_market(10, 5).live(9.5, 3); }, Source::best, 9.5,
       QuoteSource::steam, 3},
      {"market only ignores Steam", [](Prices& p) { p.on_market(10, 5).live(9.5, 3); }, Source::market, 10,
       QuoteSource::market, 5},
      {"a stale live entry yields to the Skinstrack listing",
       [](Prices& p) { p.live(5.0, 3, STEAM_MAX_AGE).listing(6.0, 7); }, Source::steam, 6.0,
       QuoteSource::steam, 7},
      {"a live entry just under an hour old is fresh",
       [](Prices& p) { p.live(5.0, 3, STEAM_MAX_AGE - 1).listing(6.0); }, Source::steam, 5.0,
       QuoteSource::steam, 3},
      {"a known-empty live entry hides the Skinstrack listing",
       [](Prices& p) { p.live(std::nullopt).listing(6.0).on_bulk(6.0); }, Source::steam, std::nullopt},
      {"a zero live price is known empty too", [](Prices& p) { p.live(0.0).on_bulk(6.0); }, Source::steam,
       std::nullopt},
      {"any Skinstrack list hides bulk buy prices", [](Prices& p) { p.other_listing().on_bulk(6.0); },
       Source::steam, std::nullopt},
      {"a bulk price below 0.7 of the Market.CSGO price is not trusted",
       [](Prices& p) { p.on_market(10.00).on_bulk(6.99); }, Source::steam, std::nullopt},
      {"a bulk price of exactly 0.7 passes, volume 10 when recent",
       [](Prices& p) { p.on_market(10.00).on_bulk(7.00, true); }, Source::steam, 7.00,
       QuoteSource::steam_estimate, 10},
      {"a bulk price without a 24-hour price has volume 1", [](Prices& p) { p.on_bulk(7.00, false); },
       Source::steam, 7.00, QuoteSource::steam_estimate, 1},
      {"no data at all", [](Prices&) {}, Source::best, std::nullopt},
      {"an order is capped by the listing", [](Prices& p) { p.listing(1.00, 7, 1.00); }, Source::order, 1.00,
       QuoteSource::steam_order, 7},
      {"an order without a bid", [](Prices& p) { p.listing(1.00, 7); }, Source::order, std::nullopt},
      {"an order without a listing", [](Prices& p) { p.histogram(0.5); }, Source::order, std::nullopt},
      {"a zero bid counts as none", [](Prices& p) { p.listing(1.00).histogram(0.0); }, Source::order,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Prices p;
    c.setup(p);
    auto q = p.sel().buy(H, c.source);
    // Must be an ASSERT, since both optionals are dereferenced below. It leaves the whole test on
    // a mismatch, so the rows after a failing one do not run.
    ASSERT_EQ(q.has_value(), c.price.has_value()) << c.what;
    if (!q) continue;
    EXPECT_DOUBLE_EQ(q->price, *c.price) << c.what;
    EXPECT_EQ(q->source, c.label) << c.what;
    EXPECT_EQ(q->volume, c.volume) << c.what;
  }
}

TEST(BuyPrice, AnOrderGoesOneKopeckAboveTheBidWithARateAndATinyStepWithout) {
  Prices p;
  p.listing(1.00, 7, 0.50);
  PriceTerms with_rate;
  // At 100 roubles per dollar one kopeck is 0.01 / 100 = 0.0001 dollars, so an order over the 0.50
  // bid costs 0.5001. Without a rate the step comes out as 0.0002. The listing at 1.00 is far
  // enough away not to cap either price.
  with_rate.rub_per_usd = 100;
  EXPECT_DOUBLE_EQ(p.sel(with_rate).buy(H, Source::order)->price, 0.5001);
  EXPECT_DOUBLE_EQ(p.sel().buy(H, Source::order)->price, 0.5002);
}

TEST(BidSources, HistogramThenLiveEntryThenSkinstrack) {
  // A histogram between 30 and 60 minutes old no longer counts, but the live
  // entry it wrote is still fresh: the bid comes from there, while bid_info
  // (which ignores live entries) reports the Skinstrack bid.
  Prices p;
  // The three bids differ on purpose, 2.0 from the histogram, 1.9 from the live entry and 1.5 from
  // Skinstrack, so the number returned tells which source was used.
  p.histogram(2.0, 4, DEPTH_MAX_AGE + 60).live(3.0, 9, DEPTH_MAX_AGE + 60, 1.9).listing(3.1, 5, 1.5);
  auto s = p.sel();
  EXPECT_EQ(s.steam_bid(H), 1.9);
  auto info = s.bid_info(H);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->bid, 1.5);
  // A Skinstrack bid comes without a quantity and is not marked live. Its age is that of the whole
  // list, which the listing builder sets to 600 seconds.
  EXPECT_FALSE(info->qty);
  EXPECT_FALSE(info->live);
  EXPECT_DOUBLE_EQ(*info->age, 600);

  Prices fresh;
  // The same three bids with the histogram only 100 seconds old: now it comes first for both
  // calls, and its quantity and own age are reported.
  fresh.histogram(2.0, 4, 100).live(3.0, 9, 100, 1.9).listing(3.1, 5, 1.5);
  EXPECT_EQ(fresh.sel().steam_bid(H), 2.0);
  info = fresh.sel().bid_info(H);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->bid, 2.0);
  EXPECT_EQ(info->qty, 4);
  EXPECT_TRUE(info->live);
  EXPECT_DOUBLE_EQ(*info->age, 100);

  Prices none;
  // The live entry does carry a bid of 1.9, yet bid_info finds nothing because neither a histogram
  // nor a Skinstrack bid exists.
  none.live(3.0, 9, 100, 1.9);
  EXPECT_FALSE(none.sel().bid_info(H));
}

TEST(SalePrice, NeedsFiveSalesInThirtyDaysAndTakesTheLowerMedian) {
  // The price is the lower of the two medians, but the 7-day one counts only if it has sales
  // behind it: 2.0 and 1.8 give 1.8, while a 7-day median of 1.0 with zero sales leaves 2.0. The
  // age limit is inclusive here, unlike the one for live entries.
  struct Case {
    const char* what;
    std::function<void(Prices&)> setup;
    std::optional<double> price;
  } cases[] = {
      {"4 sales are too few", [](Prices& p) { p.history(4, 2.0); }, std::nullopt},
      {"5 sales price at the 30-day median", [](Prices& p) { p.history(5, 2.0, 1, 2.5); }, 2.0},
      {"a lower 7-day median wins", [](Prices& p) { p.history(5, 2.0, 2, 1.8); }, 1.8},
      {"a 7-day median without sales is ignored", [](Prices& p) { p.history(5, 2.0, 0, 1.0); }, 2.0},
      {"a history of exactly 48 hours still prices",
       [](Prices& p) { p.history(5, 2.0, 0, std::nullopt, SALES_PRICE_MAX_AGE); }, 2.0},
      {"one second older does not",
       [](Prices& p) { p.history(5, 2.0, 0, std::nullopt, SALES_PRICE_MAX_AGE + 1); }, std::nullopt},
      {"a page without a history", [](Prices& p) { p.no_history_page(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    Prices p;
    c.setup(p);
    // Comparing the optionals whole also checks the rows that expect no price. Exact equality fits
    // because each expected price is one of the medians put in.
    EXPECT_EQ(p.sel().sale_price(H), c.price) << c.what;
  }
}

// `guess` is expected when the price is a share of the ask or comes from the bulk data. `history`
// is expected when the sales statistics set the price, and it stays set even if the ask then caps
// it, as when 2.50 becomes 2.00.
struct SellCase {
  const char* what;
  std::function<void(Prices&)> setup;
  SellMode mode;
  std::optional<double> gross;
  QuoteSource label = QuoteSource::steam;
  bool guess = false;
  bool history = false;
};

TEST(SellPrice, SteamPriceUnderEachMode) {
  auto ask2 = [](Prices& p) { p.listing(2.00, 7); };
  // With no bid to go by, the price is 0.85 of the ask: 2.00 gives 1.70, and a bulk price of 3.00
  // gives 2.55. Mode ask takes either figure whole. Mode hist_opt separates three states: no entry
  // and a page without a history both give the ask, while a history with too few sales is priced
  // as in mode bid.
  const SellCase cases[] = {
      {"history: no history, no bid gives 0.85 of the ask", ask2, SellMode::history, 1.70, QuoteSource::steam,
       true},
      {"history: a bid under the ask", [](Prices& p) { p.listing(2.00, 7, 1.80); }, SellMode::history, 1.80},
      {"history: a bid over the ask is capped", [](Prices& p) { p.listing(2.00, 7, 2.50); },
       SellMode::history, 2.00},
      {"history: the history price", [](Prices& p) { p.listing(2.00, 7, 1.5).history(5, 1.90); },
       SellMode::history, 1.90, QuoteSource::steam, false, true},
      {"history: capped by the ask", [](Prices& p) { p.listing(2.00).history(5, 2.50); }, SellMode::history,
       2.00, QuoteSource::steam, false, true},
      {"history: too few sales falls back to the bid",
       [](Prices& p) { p.listing(2.00, 7, 1.6).history(4, 1.9); }, SellMode::history, 1.60},
      {"bid: the history is not used", [](Prices& p) { p.listing(2.00, 7, 1.6).history(5, 1.9); },
       SellMode::bid, 1.60},
      {"ask: the lowest listing", [](Prices& p) { p.listing(2.00, 7, 1.6).history(5, 1.9); }, SellMode::ask,
       2.00},
      {"an unknown mode word prices a listing as ask", ask2, SellMode::other, 2.00},
      {"hist_opt: no history fetched gives the ask", ask2, SellMode::hist_opt, 2.00},
      {"hist_opt: a history of too few sales behaves as bid",
       [](Prices& p) { p.listing(2.00).history(4, 1.5); }, SellMode::hist_opt, 1.70, QuoteSource::steam,
       true},
      {"hist_opt: a page without a history gives the ask",
       [](Prices& p) { p.listing(2.00).no_history_page(); }, SellMode::hist_opt, 2.00},
      {"hist_opt: the history price", [](Prices& p) { p.listing(2.00).history(5, 1.5); }, SellMode::hist_opt,
       1.5, QuoteSource::steam, false, true},
      {"ask: a bulk price alone is taken whole", [](Prices& p) { p.on_bulk(3.00); }, SellMode::ask, 3.00,
       QuoteSource::steam_estimate, true},
      {"history: a bulk price alone is 0.85 of it", [](Prices& p) { p.on_bulk(3.00); }, SellMode::history,
       2.55, QuoteSource::steam_estimate, true},
      {"an unknown mode word takes 0.85 of a bulk price", [](Prices& p) { p.on_bulk(3.00); }, SellMode::other,
       2.55, QuoteSource::steam_estimate, true},
      {"a known-empty live entry still sells at the bulk estimate",
       [](Prices& p) { p.live(std::nullopt).listing(9.0).on_bulk(3.00); }, SellMode::bid, 2.55,
       QuoteSource::steam_estimate, true},
      {"the bulk estimate is used with a Skinstrack list loaded",
       [](Prices& p) { p.other_listing().on_bulk(3.00); }, SellMode::history, 2.55,
       QuoteSource::steam_estimate, true},
      {"nothing to sell at", [](Prices&) {}, SellMode::ask, std::nullopt},
  };
  for (const auto& c : cases) {
    Prices p;
    c.setup(p);
    auto q = p.sel().sell(H, Source::steam, c.mode);
    ASSERT_EQ(q.has_value(), c.gross.has_value()) << c.what;
    if (!q) continue;
    // A tolerance is needed because products such as 2.00 * 0.85 have no exact binary value.
    EXPECT_NEAR(q->gross, *c.gross, 1e-12) << c.what;
    EXPECT_NEAR(q->net, *c.gross * (1 - DEFAULT_FEES.steam), 1e-12) << c.what;
    EXPECT_EQ(q->source, c.label) << c.what;
    EXPECT_EQ(q->detail.guess, c.guess) << c.what;
    EXPECT_EQ(q->detail.history, c.history) << c.what;
    if (c.label == QuoteSource::steam_estimate) {
      // A bulk estimate is not a listing, so the detail names neither ask nor bid. This also holds
      // in the row where a Skinstrack listing of 9.0 exists but is hidden by a known-empty live
      // entry.
      EXPECT_FALSE(q->detail.ask) << c.what;
      EXPECT_FALSE(q->detail.bid) << c.what;
    }
  }
}

TEST(SellPrice, TheDetailNamesTheAskAndTheBid) {
  Prices p;
  p.listing(2.00, 7, 1.80);
  auto q = p.sel().sell(H, Source::steam, SellMode::ask);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->detail.to_json(), parse_json(R"({"ask": 2.0, "bid": 1.8})"));
  // Here the price is the bid of 1.80 and above it was the ask of 2.00, yet the detail is the
  // same: it reports what was seen, not which figure was chosen.
  q = p.sel().sell(H, Source::steam, SellMode::history);
  EXPECT_EQ(q->detail.to_json(), parse_json(R"({"ask": 2.0, "bid": 1.8})"));
  Prices guess;
  guess.listing(2.00);
  // A missing bid is written as null rather than left out, whereas the guess key appears only when
  // the price is a guess.
  EXPECT_EQ(guess.sel().sell(H, Source::steam, SellMode::bid)->detail.to_json(),
            parse_json(R"({"ask": 2.0, "bid": null, "guess": true})"));
}

TEST(SellPrice, FeesAndTheChoiceBetweenMarkets) {
  Prices p;
  // Equal gross prices leave the fees to decide: 10.00 less 5% is 9.50 on Market.CSGO, and less
  // 13% is 8.70 on Steam.
  p.on_market(10.00).listing(10.00);
  auto m = p.sel().sell(H, Source::market, SellMode::ask);
  auto s = p.sel().sell(H, Source::steam, SellMode::ask);
  EXPECT_DOUBLE_EQ(m->net, 9.50);
  EXPECT_DOUBLE_EQ(s->net, 8.70);
  EXPECT_EQ(p.sel().sell(H, Source::best, SellMode::ask)->source, QuoteSource::market);
  EXPECT_EQ(m->detail.to_json(), parse_json(R"({"ask": 10.0, "bid": null})"));

  // Equal nets keep Market.CSGO; a higher Steam net wins.
  PriceTerms terms;
  // The first fee is Market.CSGO's and the second is Steam's. Both at 0.13 make a tie at 8.70.
  // Raising the first to 0.5 drops Market.CSGO to 5.00, and Steam wins.
  terms.fees = {0.13, 0.13};
  EXPECT_EQ(p.sel(terms).sell(H, Source::best, SellMode::ask)->source, QuoteSource::market);
  terms.fees = {0.5, 0.13};
  EXPECT_EQ(p.sel(terms).sell(H, Source::best, SellMode::ask)->source, QuoteSource::steam);
  // No sell source of that name: nothing.
  EXPECT_FALSE(p.sel().sell(H, Source::order, SellMode::ask));
}

TEST(SellPrice, TheOutlierCapHoldsMarketCsgoToTheSteamReference) {
  // The cap can only lower a price: 12.0 against a reference of 10.0 becomes 10.0, but 8.0 stays.
  // The bulk price is used whole as a reference, without the 0.85 taken when selling at it. A
  // known-empty live entry hides the listing at 9.0, so the cap is 11.0.
  struct Case {
    const char* what;
    std::function<void(Prices&)> setup;
    bool cap;
    double gross;
  } cases[] = {
      {"capped by the Steam listing", [](Prices& p) { p.on_market(12.0).listing(10.0); }, true, 10.0},
      {"a lower Market.CSGO price stays", [](Prices& p) { p.on_market(8.0).listing(10.0); }, true, 8.0},
      {"cap off", [](Prices& p) { p.on_market(12.0).listing(10.0); }, false, 12.0},
      {"without a listing the plain bulk price caps", [](Prices& p) { p.on_market(12.0).on_bulk(10.0); },
       true, 10.0},
      {"a known-empty live entry makes the bulk price the cap",
       [](Prices& p) { p.on_market(12.0).live(std::nullopt).listing(9.0).on_bulk(11.0); }, true, 11.0},
      {"no reference", [](Prices& p) { p.on_market(12.0); }, true, 12.0},
  };
  for (const auto& c : cases) {
    Prices p;
    c.setup(p);
    PriceTerms terms;
    terms.cap_outliers = c.cap;
    auto q = p.sel(terms).sell(H, Source::market);
    ASSERT_TRUE(q) << c.what;
    EXPECT_DOUBLE_EQ(q->gross, c.gross) << c.what;
  }
}

TEST(Words, SourcesModesAndLabelsReadBackTheirWords) {
  for (auto s : {Source::market, Source::steam, Source::best, Source::order})
    EXPECT_EQ(parse_source(to_word(s)), s);
  EXPECT_FALSE(parse_source("cheapest"));
  // SellMode::other is left out because it has no single word of its own to read back; it collects
  // the words that are not recognised, like "fancy" below.
  for (auto m : {SellMode::history, SellMode::bid, SellMode::ask, SellMode::hist_opt})
    EXPECT_EQ(parse_sell_mode(to_word(m)), m);
  EXPECT_EQ(sell_mode_from_setting(""), SellMode::history);
  EXPECT_EQ(sell_mode_from_setting("bid"), SellMode::bid);
  EXPECT_EQ(sell_mode_from_setting("fancy"), SellMode::other);
  EXPECT_EQ(to_word(QuoteSource::steam_estimate), "steam~");
  EXPECT_EQ(parse_quote_source("своя"), QuoteSource::own);
}

TEST(LadderTake, WalksTheLadderUnitByUnit) {
  // The second number of a point is a running total, not the amount at that price. Totals 2, 2, 5
  // mean two units at 1.00, none at 1.50 and three at 2.00. Asking for more than the total of 5
  // returns just the 5 units there are.
  std::vector<LadderPoint> graph = {{1.00, 2}, {1.50, 2}, {2.00, 5}};
  EXPECT_EQ(ladder_take(graph, 4), (std::vector<double>{1.00, 1.00, 2.00, 2.00}));
  EXPECT_EQ(ladder_take(graph, 9), (std::vector<double>{1.00, 1.00, 2.00, 2.00, 2.00}));
  EXPECT_EQ(ladder_take(graph, 1), (std::vector<double>{1.00}));
  EXPECT_TRUE(ladder_take({}, 3).empty());
  // A count that goes down adds nothing and restarts the running count.
  EXPECT_EQ(ladder_take({{1.0, 3}, {2.0, 1}, {3.0, 2}}, 9), (std::vector<double>{1.0, 1.0, 1.0, 3.0}));
}

}  // namespace
}  // namespace orv
