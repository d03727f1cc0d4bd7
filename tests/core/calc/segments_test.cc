#include "core/calc/segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/calc/evaluation.h"
#include "support/contract_world.h"

namespace orv {
namespace {

using test::World;

std::vector<std::pair<double, double>> bounds(const std::vector<Segment>& s) {
  std::vector<std::pair<double, double>> out;
  for (const auto& x : s) out.emplace_back(x.lo, x.hi);
  return out;
}

// One input skin and one outcome skin in one collection.
World two_skins(double out_min, double out_max, double in_min = 0.0, double in_max = 1.0) {
  World w;
  w.skin({"in", "In | Put", "Mil-Spec Grade", "set-a", "The A Collection", in_min, in_max, true, false, {"c"}});
  w.skin({"out", "Out | Come", "Restricted", "set-a", "The A Collection", out_min, out_max, true, false, {"c"}});
  return w;
}

// Outcome prices by wear (gross on Market.CSGO; 0 leaves the wear unpriced)
// and input prices by wear (0 leaves it unpriced).
void price(World& w, std::array<double, 5> out, std::array<double, 5> in) {
  for (int wi = 0; wi < WEAR_COUNT; ++wi) {
    if (out[wi] > 0) w.market(w.db().skin("out")->market_name(wi, Variant::Normal), out[wi]);
    if (in[wi] > 0) w.market(w.db().skin("in")->market_name(wi, Variant::Normal), in[wi]);
  }
}

TEST(FloatSegments, BreakpointsComeFromTheBandEdgesInsideEveryRange) {
  EXPECT_EQ(round9(0.01 / 0.74), 0.013513514);
  World w = two_skins(0.06, 0.80, 0.0, 0.0);  // an input without range adds no breakpoints
  price(w, {10, 11, 12, 13, 14}, {1, 1, 1, 1, 1});
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 0.0), {});
  auto b = bounds(r.segments);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[0].first, 0.0);
  EXPECT_EQ(b[4].second, 1.0);
  // Each breakpoint is the first position whose outcome float reaches the
  // edge; the stored form rounds it to 9 decimals.
  const Skin& out = *w.db().skin("out");
  const double edges[] = {0.07, 0.15, 0.38, 0.45};
  Json segs = r.to_json()["segments"];
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(edges[i]);
    EXPECT_EQ(b[i].second, b[i + 1].first);
    EXPECT_GE(out.denorm(b[i].second), edges[i]);
    EXPECT_LT(out.denorm(std::nextafter(b[i].second, 0.0)), edges[i]);
    EXPECT_EQ(segs[i]["hi"].get<double>(), round9((edges[i] - 0.06) / 0.74));
  }
  for (size_t i = 0; i < r.segments.size(); ++i) {
    ASSERT_EQ(r.segments[i].wears.size(), 1u);
    EXPECT_EQ(r.segments[i].wears[0].first, WEARS[i].short_code);
    EXPECT_DOUBLE_EQ(r.segments[i].ev, (10.0 + i) * 0.95);
  }
}

TEST(FloatSegments, WithoutAnyRangeThereIsOneSegment) {
  World w = two_skins(0.3, 0.3, 0.2, 0.2);
  price(w, {0, 0, 5, 0, 0}, {0, 0, 1, 0, 0});
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 0.2), {});
  EXPECT_EQ(bounds(r.segments), (std::vector<std::pair<double, double>>{{0.0, 1.0}}));
  EXPECT_TRUE(r.segments[0].current);
  // A main input without range: every segment is outside (0.2 lies between
  // two 32-bit floats).
  EXPECT_EQ(r.segments[0].f_lo, static_cast<double>(0.2f));  // 0.2000000030
  EXPECT_EQ(r.segments[0].f_hi, static_cast<double>(std::nextafter(0.2f, 0.0f)));
  EXPECT_TRUE(r.segments[0].outside);
}

TEST(FloatSegments, SegmentsOfEqualWearsMergeAndAnAverageOfOneIsInTheLast) {
  World w = two_skins(0.0, 1.0);
  price(w, {5, 5, 5, 5, 5}, {1, 1, 1, 1, 1});
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 1.0), {});
  // Input and outcome share the band edges: five segments, not ten.
  EXPECT_EQ(bounds(r.segments), (std::vector<std::pair<double, double>>{
                                    {0.0, 0.07}, {0.07, 0.15}, {0.15, 0.38}, {0.38, 0.45}, {0.45, 1.0}}));
  EXPECT_EQ(r.avg_norm, 1.0);
  EXPECT_TRUE(r.segments.back().current);
  for (size_t i = 0; i + 1 < r.segments.size(); ++i) EXPECT_FALSE(r.segments[i].current);
}

TEST(SafeWindow, AProfitableSegmentBetweenUnprofitableOnesIsTheWindow) {
  World w = two_skins(0.0, 1.0);
  price(w, {5, 20, 5, 5, 5}, {1, 1, 1, 1, 1});
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 0.1), {});
  EXPECT_TRUE(r.safe);
  EXPECT_EQ(r.norm_floor, 0.07);
  EXPECT_EQ(r.norm_limit, 0.15);
  // The floats of the window an item can have: 32-bit floats inside it.
  EXPECT_EQ(r.inputs[0].min_float_safe, static_cast<double>(0.07f));  // 0.0700000003
  EXPECT_EQ(r.inputs[0].max_float, static_cast<double>(std::nextafter(0.15f, 0.0f)));
  const Segment& cur = r.segments[1];
  EXPECT_TRUE(cur.current);
  EXPECT_DOUBLE_EQ(*cur.cost, 10.0);
  EXPECT_DOUBLE_EQ(*cur.profit, 19.0 - 10.0);
  EXPECT_DOUBLE_EQ(*cur.p_profit, 1.0);
  EXPECT_DOUBLE_EQ(*r.segments[0].profit, 4.75 - 10.0);
}

TEST(SafeWindow, AnUnprofitableContractKeepsItsOwnSegment) {
  World w = two_skins(0.0, 1.0);
  price(w, {5, 5, 5, 5, 5}, {1, 1, 1, 1, 1});
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 0.2), {});
  EXPECT_FALSE(r.safe);
  EXPECT_EQ(r.norm_floor, 0.15);
  EXPECT_EQ(r.norm_limit, 0.38);
  EXPECT_EQ(r.inputs[0].min_float_safe, static_cast<double>(0.15f));  // 0.1500000060
  EXPECT_EQ(r.inputs[0].max_float, static_cast<double>(0.38f));  // 0.3799999952
}

// Ten Desert Eagle | Urban DDPAT (0.06-0.8) at 0.15000000013 into a CZ75 |
// Nitro of the same range: the outcome float is the input float, just inside
// Field-Tested, a hair above the edge's position rounded to 9 decimals.
TEST(SafeWindow, AtAnEdgeTheCurrentSegmentAgreesWithTheOutcomesAndBoundsAreFloatsAnItemCanHave) {
  World w;
  w.skin({"deagle", "Desert Eagle | Urban DDPAT", "Industrial Grade", "set-a", "The A Collection", 0.06, 0.8, true,
          false, {"c"}});
  w.skin({"cz", "CZ75-Auto | Nitro", "Mil-Spec Grade", "set-a", "The A Collection", 0.06, 0.8, true, false, {"c"}});
  w.skin({"other", "Other | Gun", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 0.6, true, false, {"c"}});
  for (int wi = 0; wi < WEAR_COUNT; ++wi) {
    w.market(w.db().skin("deagle")->market_name(wi, Variant::Normal), 0.5);
    w.market(w.db().skin("cz")->market_name(wi, Variant::Normal), wi == 1 ? 9.0 : 3.0);
    w.market(w.db().skin("other")->market_name(wi, Variant::Normal), 4.0);
  }
  for (double f : {0.15000000013, 0.15, 0.1499999999, 0.07, 0.0700000003, 0.06, 0.8, 0.38000000001}) {
    SCOPED_TRACE(f);
    auto r = evaluate(w.db(), w.view(), w.ins(10, "deagle", f), {});
    const Segment* cur = nullptr;
    for (const Segment& s : r.segments)
      if (s.current) cur = &s;
    ASSERT_NE(cur, nullptr);
    for (const OutcomeRow& o : r.outputs) {
      auto it = std::find_if(cur->wears.begin(), cur->wears.end(),
                             [&](const auto& x) { return x.first == WEARS[o.wear].short_code; });
      EXPECT_NE(it, cur->wears.end()) << o.name << " is not in the current segment's wears";
    }
    const Skin& s = *w.db().skin("deagle");
    for (const InputRow& in : r.inputs) {
      EXPECT_EQ(in.min_float_safe, static_cast<double>(static_cast<float>(in.min_float_safe)));
      EXPECT_EQ(in.max_float, static_cast<double>(static_cast<float>(in.max_float)));
      EXPECT_GE(in.min_float_safe, std::max(s.min_float(), s.denorm(r.norm_floor)));
      EXPECT_LE(in.max_float, std::min(s.max_float(), s.denorm(r.norm_limit)));
    }
    for (const Segment& seg : r.segments) {
      EXPECT_EQ(seg.f_lo, static_cast<double>(static_cast<float>(seg.f_lo)));
      EXPECT_EQ(seg.f_hi, static_cast<double>(static_cast<float>(seg.f_hi)));
      EXPECT_GE(seg.f_lo, std::max(s.min_float(), s.denorm(seg.lo)));
      EXPECT_LE(seg.f_hi, std::min(s.max_float(), s.denorm(seg.hi)));
    }
  }
  // The issue's own case: the outcome is Field-Tested and so is the segment.
  auto r = evaluate(w.db(), w.view(), w.ins(10, "deagle", 0.15000000013), {});
  const OutcomeRow& cz = *std::find_if(r.outputs.begin(), r.outputs.end(),
                                       [](const OutcomeRow& o) { return o.skin->id() == "cz"; });
  EXPECT_EQ(cz.name, "CZ75-Auto | Nitro (Field-Tested)");
  for (const Segment& s : r.segments)
    if (s.current) {
      EXPECT_LE(s.lo, r.avg_norm);
      EXPECT_LT(r.avg_norm, s.hi);
    }
}

TEST(SafeWindow, AnInputWearWithoutABuyPriceEndsTheRun) {
  World w = two_skins(0.0, 1.0);
  price(w, {20, 20, 20, 20, 20}, {1, 1, 1, 0, 0});  // no Well-Worn or Battle-Scarred input price
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 0.2), {});
  EXPECT_FALSE(r.segments[3].cost);
  EXPECT_FALSE(r.segments[3].profit);
  EXPECT_FALSE(r.segments[3].p_profit);
  EXPECT_TRUE(r.safe);
  EXPECT_EQ(r.norm_floor, 0.0);
  EXPECT_EQ(r.norm_limit, 0.38);
  EXPECT_EQ(r.segments[3].to_json()["cost"], Json());
}

TEST(SafeWindow, SegmentCostsFollowTheInputPricesOfEachWear) {
  World w = two_skins(0.0, 1.0);
  price(w, {20, 20, 20, 20, 20}, {4, 2, 1, 0.5, 0.25});
  std::vector<ContractInput> in = w.ins(9, "in", 0.2);
  in.push_back(w.in("in", 0.2, Variant::Normal, 3.0));  // an own price stays in every segment
  auto r = evaluate(w.db(), w.view(), in, {});
  EXPECT_DOUBLE_EQ(*r.segments[0].cost, 9 * 4 + 3.0);
  EXPECT_DOUBLE_EQ(*r.segments[1].cost, 9 * 2 + 3.0);
  EXPECT_DOUBLE_EQ(*r.segments[2].cost, 9 * 1 + 3.0);  // the current segment: the real cost
  EXPECT_DOUBLE_EQ(*r.segments[4].cost, 9 * 0.25 + 3.0);
}

TEST(SafeWindow, AnIlliquidOrUnpricedOutcomeWearIsWorthNothingThere) {
  World w = two_skins(0.0, 1.0);
  price(w, {20, 0, 20, 20, 20}, {1, 1, 1, 1, 1});
  w.market(w.db().skin("out")->market_name(2, Variant::Normal), 20, 3);  // Field-Tested trades thinly
  EvalOptions o;
  o.min_out_volume = 5;
  auto r = evaluate(w.db(), w.view(), w.ins(10, "in", 0.5), o);
  EXPECT_EQ(r.segments[1].ev, 0.0);
  EXPECT_EQ(r.segments[2].ev, 0.0);
  EXPECT_DOUBLE_EQ(r.segments[0].ev, 19.0);
}

TEST(FloatSegments, InputWearsOfASegmentAreSortedShortCodes) {
  World w;
  w.skin({"x", "X | One", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  w.skin({"y", "Y | Two", "Mil-Spec Grade", "set-a", "The A Collection", 0.4, 1.0, true, false, {"c"}});
  w.skin({"out", "Out | Come", "Restricted", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  for (const Skin* s : w.db().all())
    for (int wi = 0; wi < WEAR_COUNT; ++wi) w.market(s->market_name(wi, Variant::Normal), 1.0);
  auto in = w.ins(5, "x", 0.2);
  auto y = w.ins(5, "y", 0.52);
  in.insert(in.end(), y.begin(), y.end());
  auto r = evaluate(w.db(), w.view(), in, {});
  const Segment* at = nullptr;
  for (const auto& s : r.segments)
    if (s.lo <= 0.2 && 0.2 < s.hi) at = &s;
  ASSERT_TRUE(at);
  EXPECT_EQ(at->in_wears, (std::vector<std::string_view>{"BS", "FT"}));
  // The main input is the first input of the collection with the most inputs.
  EXPECT_EQ(r.main_input, "X | One");
  EXPECT_TRUE(r.mixed);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST(FloatSegments, RoundingToNineDecimalsAgreesWithTheDecimalText) {
  // Against the rounding of the exact value as text, including ties and
  // values whose binary form sits just beside a tie.
  std::vector<double> xs = {0.0135135135, 0.1234567895, 0.0000000005, 0.0000000015, 0.5, 0.9999999995,
                            1.0 / 3, 2.0 / 3, 0.07 / 0.74, (0.38 - 0.06) / 0.74, 0.45 / 0.6};
  for (int i = 1; i < 20000; ++i) xs.push_back(i / 19999.0 * 0.999 + 1e-10 * (i % 7));
  for (double x : xs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9f", x);
    EXPECT_EQ(round9(x), std::strtod(buf, nullptr)) << buf;
  }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The float one input may take while the others stay, checked against a
// sweep of that input's float over its whole range.
TEST(HoldRange, EachInputsRangeIsWhatASweepWithTheOthersFixedFinds) {
  World w;
  w.skin(
      {"ak", "AK-47 | Redline", "Classified", "set-a", "The A Collection", 0.10, 0.70, true, false, {"c"}});
  w.skin({"awp", "AWP | Redline", "Classified", "set-b", "The B Collection", 0.10, 1.00, true, false, {"c"}});
  w.skin({"flat", "P90 | Flat", "Classified", "set-a", "The A Collection", 0.25, 0.25, true, false, {"c"}});
  w.skin({"out-a", "Out | A", "Covert", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  w.skin({"out-b", "Out | B", "Covert", "set-b", "The B Collection", 0.0, 0.8, true, false, {"c"}});
  const std::array<double, 5> out_prices = {90, 60, 40, 20, 10};
  for (const char* id : {"out-a", "out-b"})
    for (int wi = 0; wi < WEAR_COUNT; ++wi)
      w.market(w.db().skin(id)->market_name(wi, Variant::Normal), out_prices[wi]);
  for (const char* id : {"ak", "awp", "flat"})
    for (int wi = 0; wi < WEAR_COUNT; ++wi) w.market(w.db().skin(id)->market_name(wi, Variant::Normal), 20.0);

  auto mix = [&](std::vector<std::pair<const char*, double>> rows) {
    std::vector<ContractInput> in;
    for (auto [id, f] : rows) in.push_back(w.in(id, f));
    return in;
  };
  std::vector<std::pair<std::string, std::vector<ContractInput>>> cases;
  {
    // The trader's mixed contract: five of each at 0.16.
    auto in = w.ins(5, "ak", 0.16);
    auto awp = w.ins(5, "awp", 0.16);
    in.insert(in.end(), awp.begin(), awp.end());
    cases.emplace_back("five and five at 0.16", in);
  }
  cases.emplace_back("spread floats", mix({{"ak", 0.10},
                                           {"ak", 0.31},
                                           {"ak", 0.69},
                                           {"awp", 0.12},
                                           {"awp", 0.5},
                                           {"awp", 0.95},
                                           {"ak", 0.2},
                                           {"ak", 0.15},
                                           {"awp", 0.11},
                                           {"ak", 0.4}}));
  cases.emplace_back("a skin without float range", mix({{"flat", 0.25},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12},
                                                        {"ak", 0.12}}));
  {
    // Cheap own prices: a profitable run of several segments.
    std::vector<ContractInput> in;
    for (double f : {0.11, 0.13, 0.16, 0.2, 0.3}) in.push_back(w.in("ak", f, Variant::Normal, 1.0));
    for (double f : {0.1, 0.12, 0.14, 0.18, 0.25}) in.push_back(w.in("awp", f, Variant::Normal, 1.0));
    cases.emplace_back("a wide safe window", in);
  }
  for (const auto& [what, inputs] : cases) {
    SCOPED_TRACE(what);
    auto r = evaluate(w.db(), w.view(), inputs, {});
    const double n = static_cast<double>(r.inputs.size());
    double sum = 0;
    for (const InputRow& row : r.inputs) sum += row.skin->norm(row.flt);
    for (size_t i = 0; i < r.inputs.size(); ++i) {
      const InputRow& row = r.inputs[i];
      const Skin& s = *row.skin;
      double others = sum - s.norm(row.flt);
      std::optional<double> lo, hi;
      const int steps = 200000;
      for (int k = 0; k <= steps; ++k) {
        double f = s.min_float() + (s.max_float() - s.min_float()) * k / steps;
        double avg = (others + s.norm(f)) / n;
        if (avg >= r.norm_floor - 1e-12 && avg <= r.norm_limit + 1e-12) {
          if (!lo) lo = f;
          hi = f;
        }
      }
      ASSERT_TRUE(lo) << "input " << i << " has no float that keeps the window";
      const double step = (s.max_float() - s.min_float()) / steps + 1e-12;
      EXPECT_NEAR(row.hold_min_float, *lo, step) << "input " << i;
      EXPECT_NEAR(row.hold_max_float, *hi, step) << "input " << i;
      EXPECT_LE(row.hold_min_float, row.flt) << "input " << i;
      EXPECT_GE(row.hold_max_float, row.flt) << "input " << i;
      EXPECT_GE(row.hold_min_float, s.min_float());
      EXPECT_LE(row.hold_max_float, s.max_float());
    }
  }

  // In the five-and-five contract the buying window (every input at one
  // normalised position) leaves out the float the trader holds; the range
  // with the others held contains it for both skins.
  auto r = evaluate(w.db(), w.view(), cases[0].second, {});
  EXPECT_TRUE(evaluate(w.db(), w.view(), cases.back().second, {}).safe);
  bool some_outside = false;
  for (const InputRow& row : r.inputs)
    some_outside = some_outside || row.flt < row.min_float_safe - 1e-12 || row.flt > row.max_float + 1e-12;
  EXPECT_TRUE(some_outside);
  Json j = r.to_json();
  const Json& row = j["inputs"][0];
  std::vector<std::string> keys;
  for (const auto& kv : row.items()) keys.push_back(kv.key());
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ((std::vector<std::string>(keys.end() - 3, keys.end())),
            (std::vector<std::string>{"max_float", "hold_min_float", "hold_max_float"}));
}

}  // namespace
}  // namespace orv
