#include <gtest/gtest.h>

#include "core/calc/float32.h"

#include "core/calc/evaluation.h"
#include "support/contract_world.h"

namespace orv {
namespace {

using test::World;

// A result with `count` "steam_order" rows of one Field-Tested skin (range
// 0.0..1.0 unless given) and the safe bounds of the rows.
ContractResult order_rows(World& w, const char* id, int count, double lo, double hi, double price = 1.0) {
  ContractResult r;
  for (int i = 0; i < count; ++i) {
    InputRow row;
    row.skin = w.db().skin(id);
    row.flt = 0.2;
    row.wear = 2;
    row.name = row.skin->market_name(2, Variant::Normal);
    row.price = price;
    row.order_price = price;
    row.source = QuoteSource::steam_order;
    row.min_float_safe = lo;
    row.max_float = hi;
    r.inputs.push_back(row);
  }
  return r;
}

World fit_world() {
  World w;
  w.skin({"s", "S | One", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  w.skin({"n", "N | Narrow", "Mil-Spec Grade", "set-a", "The A Collection", 0.2, 0.2 + 5e-10, true, false, {"c"}});
  return w;
}

TEST(OrderFits, ShareFactorAndQuantity) {
  World w = fit_world();
  const std::string name = "S | One (Field-Tested)";
  // Bid 0.5 against an order price of 1.0: an unusable fill loses 1 - 0.5 × 0.87 = 0.565.
  w.listing(name, 1.2, 10, 0.5);
  struct Case {
    double lo, hi;
    int count;
    double p, factor;
    long long buy_qty;
  } cases[] = {
      {0.0, 1.0, 2, 1.0, 1.0, 2},                           // the window covers the band
      {0.5, 0.6, 2, 0.0, 1 + 49 * 0.565, 100},              // the window misses it
      {0.15, 0.242, 3, 0.4, 1 + (1 / 0.4 - 1) * 0.565, 8},  // (0.242 - 0.15) / 0.23
  };
  for (const auto& c : cases) {
    FitMap fits = order_fits(w.view(), order_rows(w, "s", c.count, c.lo, c.hi));
    ASSERT_EQ(fits.size(), 1u);
    const FitRecord& f = fits.at(name);
    EXPECT_NEAR(f.p, c.p, 1e-12);
    EXPECT_NEAR(f.factor, c.factor, 1e-12);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.buy_qty, c.buy_qty);
    EXPECT_DOUBLE_EQ(f.lo, std::max(0.15, c.lo));
    EXPECT_FALSE(f.has_sales);
  }
}

TEST(OrderFits, LossFromTheBid) {
  World w = fit_world();
  const std::string name = "S | One (Field-Tested)";
  struct Case {
    std::optional<double> bid;
    double loss;
  } cases[] = {
      {1.2, 0.0},   // 1.2 × 0.87 = 1.044 reaches the order price
      {std::nullopt, 0.13},  // no bid: the order price, so the loss is the Steam fee
  };
  for (const auto& c : cases) {
    World v = fit_world();
    if (c.bid) v.listing(name, 2.0, 10, c.bid);
    FitMap fits = order_fits(v.view(), order_rows(v, "s", 1, 0.5, 0.6));
    EXPECT_NEAR(fits.at(name).factor, 1 + 49 * c.loss, 1e-12);
  }
}

TEST(OrderFits, ATinyRangeInsideTheBandFillsFully) {
  World w = fit_world();
  FitMap fits = order_fits(w.view(), order_rows(w, "n", 1, 0.9, 0.95));
  EXPECT_EQ(fits.begin()->second.p, 1.0);
}

TEST(OrderFits, DaysFromTheSalesOfTheLastMonth) {
  World w = fit_world();
  const std::string name = "S | One (Field-Tested)";
  SalesEntry busy;
  busy.d30.n = 60;
  SalesEntry quiet;
  SalesEntry none;
  none.none = true;
  struct Case {
    SalesEntry e;
    bool has;
    double per_day;
    std::optional<double> days;
  } cases[] = {{busy, true, 2.0, 2.5}, {quiet, true, 0.0, std::nullopt}, {none, false, 0.0, std::nullopt}};
  for (const auto& c : cases) {
    World v = fit_world();
    v.sales(name, c.e);
    FitMap fits = order_fits(v.view(), order_rows(v, "s", 2, 0.15, 0.265));  // p 0.5: buy 4
    const FitRecord& f = fits.at(name);
    EXPECT_EQ(f.has_sales, c.has);
    if (c.has) {
      EXPECT_DOUBLE_EQ(f.per_day, c.per_day);
      if (c.days)
        EXPECT_DOUBLE_EQ(*f.days, f.buy_qty / c.per_day);
      else
        EXPECT_FALSE(f.days);
      EXPECT_TRUE(f.to_json().contains("days"));
    } else {
      EXPECT_FALSE(f.to_json().contains("per_day"));
    }
  }
}

TEST(EvaluateFull, OrderBuyingEvaluatesAgainWithTheFits) {
  World w;
  w.skin({"s", "S | One", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  w.skin({"o", "O | Out", "Restricted", "set-a", "The A Collection", 0.0, 0.5, true, false, {"c"}});
  for (int wi = 0; wi < WEAR_COUNT; ++wi) {
    w.listing(w.db().skin("s")->market_name(wi, Variant::Normal), 1.0, 50, 0.5);
    w.market(w.db().skin("o")->market_name(wi, Variant::Normal), wi == 1 ? 30.0 : 5.0);
  }
  EvalOptions o;
  o.buy = Source::order;
  auto in = w.ins(10, "s", 0.145);
  ContractResult first = evaluate(w.db(), w.view(), in, o);
  ContractResult full = evaluate_full(w.db(), w.view(), in, o);
  // The outcome is Minimal Wear for averages 0.14 to 0.30: that is the window.
  EXPECT_DOUBLE_EQ(first.norm_floor, 0.14);
  EXPECT_DOUBLE_EQ(first.norm_limit, 0.3);
  EXPECT_DOUBLE_EQ(first.inputs[0].price, 0.5002);  // bid plus one step, below the listing
  ASSERT_TRUE(full.inputs[0].fit);
  const FitRecord& fit = *full.inputs[0].fit;
  // The window's lower float is the first 32-bit float at or above 0.14.
  EXPECT_NEAR(fit.p, (0.15 - float32_at_or_above(0.14)) / (0.15 - 0.07), 1e-12);
  double loss = 1 - 0.5 * 0.87 / 0.5002;
  EXPECT_NEAR(fit.factor, 1 + (1 / fit.p - 1) * loss, 1e-9);
  EXPECT_EQ(fit.count, 10);
  // 80 on paper; the float share is a hair below 1/8, as it is for the traders' own arithmetic.
  EXPECT_EQ(fit.buy_qty, static_cast<long long>(std::ceil(10 / fit.p)));
  EXPECT_DOUBLE_EQ(*full.inputs[0].order_price, 0.5002);
  EXPECT_NEAR(full.cost, first.cost * fit.factor, 1e-9);
  EXPECT_TRUE(full.to_json()["inputs"][0]["bid_info"].is_object());

  // Without buy orders there is nothing to fit: the first evaluation stands.
  for (int wi = 0; wi < WEAR_COUNT; ++wi) w.market(w.db().skin("s")->market_name(wi, Variant::Normal), 1.0);
  EvalOptions m;
  EXPECT_EQ(evaluate_full(w.db(), w.view(), in, m).to_json(), evaluate(w.db(), w.view(), in, m).to_json());
  EXPECT_TRUE(order_fits(w.view(), evaluate(w.db(), w.view(), in, m)).empty());
}

}  // namespace
}  // namespace orv
