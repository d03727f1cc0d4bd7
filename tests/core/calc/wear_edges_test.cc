// Outcomes next to a wear edge: the game keeps floats as 32-bit floats, so
// an outcome a hair below an edge in doubles may come out above it.
#include "core/calc/wear_edges.h"

#include <gtest/gtest.h>

#include "core/calc/evaluation.h"
#include "support/contract_world.h"

namespace orv {
namespace {

using test::World;

std::string codes(const std::vector<int>& wears) {
  std::string s;
  for (int w : wears) s += (s.empty() ? "" : " ") + std::string(WEARS[w].short_code);
  return s;
}

// Ten Mil-Spec inputs and one Restricted outcome, both 0-1, every wear priced
// (the Minimal Wear outcome worth less than the Factory New one).
World plain_world() {
  World w;
  w.skin({"in", "In | Put", "Mil-Spec Grade", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  w.skin({"out", "Out | Come", "Restricted", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  for (int wi = 0; wi < WEAR_COUNT; ++wi) {
    w.market(w.db().skin("in")->market_name(wi, Variant::Normal), 1.0);
    w.market(w.db().skin("out")->market_name(wi, Variant::Normal), 20.0 - 3 * wi);
  }
  return w;
}

// Five Covert inputs (0.05-0.5) that yield one knife of range 0-0.75.
World knife_world() {
  World w;
  w.skin({"cv", "Cv | Red", "Covert", "set-a", "The A Collection", 0.05, 0.5, true, false, {"c"}});
  w.knife("k", "★ Knife | Damascus Steel", {"c"}, true, 0.0, 0.75);
  for (int wi = 0; wi < WEAR_COUNT; ++wi) {
    w.market(w.db().skin("cv")->market_name(wi, Variant::Normal), 10.0);
    w.market(w.db().rare_skins().at("k")->market_name(wi, Variant::Normal), 300.0 - 20 * wi);
  }
  return w;
}

TEST(WearEdges, FlipsAreMarkedAndFloatsAwayFromTheEdgesAreNot) {
  struct Case {
    const char* label;
    bool knife;
    std::vector<double> floats;
    const char* wear;     // the double result's
    const char* rounded;  // inputs as 32-bit floats, the result rounded to 32 bits
    const char* in_float; // the same in 32-bit arithmetic
    const char* edge;     // the wears of the mark, "" without one
  } cases[] = {
      {"0.0700000003 x9 and 0.06999998912", false,
       {0.07000000030, 0.07000000030, 0.07000000030, 0.07000000030, 0.07000000030, 0.07000000030, 0.07000000030,
        0.07000000030, 0.07000000030, 0.06999998912},
       "FN", "MW", "MW", "FN MW"},
      {"0.12 x3 and 0.05 x2 into a 0-0.75 knife", true, {0.12, 0.12, 0.12, 0.05, 0.05}, "FN", "MW", "FN", "FN MW"},
      {"1e-4 below 0.07", false, std::vector<double>(10, 0.0699), "FN", "FN", "FN", ""},
      {"1e-4 above 0.07", false, std::vector<double>(10, 0.0701), "MW", "MW", "MW", ""},
      {"1e-4 below 0.15", false, std::vector<double>(10, 0.1499), "MW", "MW", "MW", ""},
      {"1e-4 above 0.15", false, std::vector<double>(10, 0.1501), "FT", "FT", "FT", ""},
      {"1e-4 below 0.38", false, std::vector<double>(10, 0.3799), "FT", "FT", "FT", ""},
      {"1e-4 above 0.38", false, std::vector<double>(10, 0.3801), "WW", "WW", "WW", ""},
      {"1e-4 below 0.45", false, std::vector<double>(10, 0.4499), "WW", "WW", "WW", ""},
      {"1e-4 above 0.45", false, std::vector<double>(10, 0.4501), "BS", "BS", "BS", ""},
      // 0.45 as a 32-bit float lies below 0.45.
      {"exactly 0.45", false, std::vector<double>(10, 0.45), "BS", "WW", "WW", "WW BS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    World w = c.knife ? knife_world() : plain_world();
    std::vector<ContractInput> in;
    for (double f : c.floats) in.push_back(w.in(c.knife ? "cv" : "in", f));
    ContractResult r = evaluate(w.db(), w.view(), in, {});
    ASSERT_EQ(r.outputs.size(), 1u);
    const OutcomeRow& o = r.outputs[0];
    const Averages32 a = averages32(r.inputs);
    EXPECT_EQ(WEARS[o.wear].short_code, c.wear);
    EXPECT_EQ(WEARS[wear_index(outcome_float_rounded(*o.skin, a))].short_code, c.rounded);
    EXPECT_EQ(WEARS[wear_index(outcome_float_in_float(*o.skin, a))].short_code, c.in_float);
    EXPECT_EQ(codes(o.edge_wears), c.edge);

    // The mark comes after the row's own fields, and only on the edge; the
    // row's own numbers are those of the double result.
    Json row = r.to_json()["outputs"][0];
    EXPECT_EQ(row["wear"], c.wear);
    if (*c.edge) {
      ASSERT_TRUE(row.contains("edge"));
      EXPECT_EQ(std::prev(row.end()).key(), "edge");
      EXPECT_EQ(row["edge"]["wears"].size(), 2u);
    } else {
      EXPECT_FALSE(row.contains("edge"));
    }
  }
}

TEST(WearEdges, TheWorseWearIsValuedAndTheContractsNumbersStayTheDoubleOnes) {
  World w = plain_world();
  std::vector<ContractInput> in = w.ins(9, "in", 0.07000000030);
  in.push_back(w.in("in", 0.06999998912));
  ContractResult r = evaluate(w.db(), w.view(), in, {});
  const OutcomeRow& o = r.outputs[0];
  EXPECT_EQ(o.name, "Out | Come (Factory New)");
  EXPECT_DOUBLE_EQ(o.value, 20.0 * 0.95);
  EXPECT_DOUBLE_EQ(r.ev, 20.0 * 0.95);
  EXPECT_DOUBLE_EQ(o.edge_worse_value, 17.0 * 0.95);  // the Minimal Wear price
  Json edge = r.to_json()["outputs"][0]["edge"];
  EXPECT_EQ(edge["wears"], (Json{"FN", "MW"}));
  EXPECT_DOUBLE_EQ(edge["worse_value"].get<double>(), 17.0 * 0.95);
}

}  // namespace
}  // namespace orv
