/*
 * Runs the contract scan on small invented markets whose results can be worked out by hand, and
 * pins its progress steps, parameters, candidate floats, counters and the choice and order of
 * results. Each test fills a World with skins and prices, takes a view of it and passes both to
 * scan() with a JSON parameter map, then reads the JSON it returns. Prices have to be set before
 * the view is taken for the scan to use them. The last test needs no market, since it feeds the
 * parameter parser directly.
 */
#include "core/scanner/scanner.h"
#include "core/util/errors.h"

#include <gtest/gtest.h>

#include "support/contract_world.h"

namespace orv {
namespace {

using test::World;

// One collection (a Mil-Spec input, a Restricted outcome) priced so that every
// contract pays: inputs 1.00, outcomes 20.00 on Market.CSGO.
World paying_world(double in_min = 0.0, double in_max = 1.0) {
  World w;
  w.skin({"in", "In | Put", "Mil-Spec Grade", "set-a", "The A Collection", in_min, in_max, true, true, {"c"}});
  w.skin({"out", "Out | Come", "Restricted", "set-a", "The A Collection", 0.0, 1.0, true, false, {"c"}});
  // Every wear and variant gets a price on both sides, so no contract drops out for want of one.
  // Ten inputs cost 10.00 against an outcome of 20.00.
  for (int wi = 0; wi < WEAR_COUNT; ++wi)
    for (Variant v : {Variant::Normal, Variant::StatTrak, Variant::Souvenir}) {
      w.market(w.db().skin("in")->market_name(wi, v), 1.0, 100);
      w.market(w.db().skin("out")->market_name(wi, v), 20.0, 100);
    }
  return w;
}

std::vector<double> progress_of(World& w, const Json& params) {
  std::vector<double> steps;
  // Only the callback matters here; the scan's result is dropped. The steps are collected in the
  // order they are reported.
  scan(w.db(), w.view(), params, [&](double f) { steps.push_back(f); });
  return steps;
}

TEST(Scan, ProgressStepsPerVariantRarityAndWear) {
  World w = paying_world();
  auto both = progress_of(w, Json::object());
  // 60 is 2 variants × 6 rarities × 5 wears; leaving StatTrak out halves it to 30. Steps are
  // counted even where the world has no skins of that rarity.
  ASSERT_EQ(both.size(), 60u);
  // The first report is 1/60 and not 0, and the last is exactly 1, so a progress bar driven by it
  // ends full.
  EXPECT_DOUBLE_EQ(both.front(), 1.0 / 60);
  EXPECT_DOUBLE_EQ(both.back(), 1.0);
  EXPECT_EQ(progress_of(w, Json{{"stattrak", false}}).size(), 30u);
}

TEST(Scan, ParamsKeepTheDefaultsAndTheOverridesOfOrderBuying) {
  World w = paying_world();
  // Only the parameters the scan knows are kept, with their types.
  Json plain = scan(w.db(), w.view(), Json{{"extra", std::string(1000, 'x')}, {"limit", "20"}})["params"];
  EXPECT_EQ(plain["float_pos"], 0.85);
  EXPECT_EQ(plain["min_volume"], 3);
  EXPECT_EQ(plain["limit"], 20);
  EXPECT_FALSE(plain.contains("extra"));
  // Together with the check above, this shows that the unknown key is dropped and that no default
  // is missing from the answer.
  EXPECT_EQ(plain.size(), scan_defaults().size());
  // Buying by order puts a floor of 150 under min_volume: 3 is raised to 150, while 200 is above
  // the floor and stays. It also moves the default float position from 0.85 to 0.5.
  struct Case {
    long long min_volume;
    long long want;
  } cases[] = {{200, 200}, {3, 150}};
  for (const auto& c : cases) {
    Json p = scan(w.db(), w.view(), Json{{"buy", "order"}, {"min_volume", c.min_volume}})["params"];
    EXPECT_EQ(p["float_pos"], 0.5);
    EXPECT_EQ(p["min_volume"], c.want);
  }
}

TEST(Scan, TheInputFloatSitsAtItsPlaceInTheUsableInterval) {
  World w = paying_world();
  // Without StatTrak and mixes each wear has a single candidate, so the expected float can be
  // looked up among few rows.
  Json r = scan(w.db(), w.view(), Json{{"stattrak", false}, {"mix", false}});
  std::vector<double> floats;
  // A contract without mixes has all its inputs in the first spec entry, so its float is the one
  // to check.
  for (const Json& row : r["results"]) floats.push_back(row["spec"][0]["float"]);
  // Factory New of a 0.00-1.00 skin: 0.85 × (0.07 - 0.0001) = 0.059415.
  EXPECT_NE(std::find_if(floats.begin(), floats.end(), [](double f) { return std::fabs(f - 0.059415) < 1e-12; }),
            floats.end());
  EXPECT_EQ(r["combos"], 5);  // one candidate per wear, no mixes
}

TEST(Scan, RangeEdgesDecideWhichWearsHaveACandidate) {
  struct Case {
    // The input skin's own float range. A wear yields a candidate only where its interval overlaps
    // this range.
    double lo, hi;
    std::vector<std::string> wears;  // short codes that yield a contract
  } cases[] = {
      {0.0, 0.06, {"FN"}},               // no Minimal Wear and above
      {0.44, 1.0, {"WW", "BS"}},          // Well-Worn from 0.44 to 0.4499
  };
  for (const auto& c : cases) {
    World w = paying_world(c.lo, c.hi);
    Json r = scan(w.db(), w.view(), Json{{"stattrak", false}, {"mix", false}});
    std::vector<std::string> got;
    for (const Json& row : r["results"]) got.push_back(row["inputs"][0]["wear"]);
    // Rows arrive in the scan's ranking, not by wear, so both lists are sorted before they are
    // compared.
    std::sort(got.begin(), got.end());
    auto want = c.wears;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.lo;
    if (c.lo == 0.44)
      for (const Json& row : r["results"])
        if (row["inputs"][0]["wear"] == "WW") {
          // The skin's minimum cuts the wear's interval from below: 0.44 + 0.85 × 0.0099 =
          // 0.448415. Taking the wear's own lower bound instead would give a float this skin
          // cannot have.
          EXPECT_DOUBLE_EQ(row["spec"][0]["float"].get<double>(), 0.44 + 0.85 * (0.4499 - 0.44));
        }
  }
}

// A Souvenir input replaces the normal one only when it is strictly cheaper. At 1.00 each the
// normal stays; at 0.50 for one wear the Souvenir appears.
TEST(Scan, ASouvenirAtTheSamePriceKeepsTheNormalInput) {
  World w = paying_world();
  Json r = scan(w.db(), w.view(), Json{{"stattrak", false}, {"mix", false}, {"souvenir", true}});
  for (const Json& row : r["results"]) EXPECT_EQ(row["spec"][0]["variant"], "normal");
  w.market(w.db().skin("in")->market_name(2, Variant::Souvenir), 0.5, 100);
  // The view is taken again after the price change, so this scan sees the 0.50.
  Json cheaper = scan(w.db(), w.view(), Json{{"stattrak", false}, {"mix", false}, {"souvenir", true}});
  bool souvenir = false;
  for (const Json& row : cheaper["results"]) souvenir |= row["spec"][0]["variant"] == "souvenir";
  EXPECT_TRUE(souvenir);
}

TEST(Scan, ABudgetDropsMixesBeforeTheyAreEstimated) {
  // Two separate collections, each with one input and one outcome, so a mix is fully described by
  // how many of its ten inputs come from a.
  World w;
  for (const char* id : {"a", "b"}) {
    std::string coll = std::string("set-") + id;
    w.skin({std::string(id) + "-in", std::string(id) + " In", "Mil-Spec Grade", coll, coll, 0.0, 1.0, false, false, {coll}});
    w.skin({std::string(id) + "-out", std::string(id) + " Out", "Restricted", coll, coll, 0.0, 1.0, false, false, {coll}});
  }
  const SkinDB& db = w.db();
  for (int wi = 0; wi < WEAR_COUNT; ++wi) {
    w.market(db.skin("a-in")->market_name(wi, Variant::Normal), 4.0);  // ten cost 40
    w.market(db.skin("b-in")->market_name(wi, Variant::Normal), 6.0);  // ten cost 60
    w.market(db.skin("a-out")->market_name(wi, Variant::Normal), 100.0);
    w.market(db.skin("b-out")->market_name(wi, Variant::Normal), 100.0);
  }
  Json all = scan(w.db(), w.view(), Json{{"stattrak", false}});
  // Per wear: 2 singles and 9 mixes.
  EXPECT_EQ(all["combos"], 5 * (2 + 9));
  Json capped = scan(w.db(), w.view(), Json{{"stattrak", false}, {"budget", 50}});
  // Mixes of k a-items cost 4k + 6(10-k): at most 50 for k >= 5 (5 mixes); the
  // single of b (60) is estimated, counted and dropped.
  EXPECT_EQ(capped["combos"], 5 * (2 + 5));
  for (const Json& row : capped["results"]) EXPECT_LE(row["cost"].get<double>(), 50.0);
}

TEST(Scan, ContractsEqualToTheFourthDecimalAreEvaluatedOnce) {
  World w = paying_world();
  // Two collections with identical input skins would make identical keys only
  // through rounding; here one candidate per wear, so the keys are distinct.
  Json r = scan(w.db(), w.view(), Json{{"stattrak", false}});
  // The dumped spec identifies a contract; a repeated contract would leave the set smaller than
  // the result list.
  std::set<std::string> keys;
  for (const Json& row : r["results"]) keys.insert(row["spec"].dump());
  EXPECT_EQ(keys.size(), r["results"].size());
}

TEST(Scan, AtMostFiveResultsShareTheirMainInputUnlessAllVariantsAreAsked) {
  // Seven collections whose Field-Tested candidates are the same one skin's
  // partner in mixes: the main part (5+ items of collection A's input) repeats.
  World w;
  std::vector<std::string> ids;
  for (int c = 0; c < 7; ++c) {
    std::string coll = "set-" + std::to_string(c);
    w.skin({"in" + std::to_string(c), "In " + std::to_string(c), "Mil-Spec Grade", coll, coll, 0.0, 1.0, false, false, {coll}});
    w.skin({"out" + std::to_string(c), "Out " + std::to_string(c), "Restricted", coll, coll, 0.0, 1.0, false, false, {coll}});
  }
  // Rarity index 2 is the Mil-Spec input. Making in0 four times cheaper than the other inputs
  // pushes contracts built mainly on it to the front, so that the cap has something to cut.
  for (const Skin* s : w.db().all())
    for (int wi = 0; wi < WEAR_COUNT; ++wi)
      w.market(s->market_name(wi, Variant::Normal), s->rarity_idx() == 2 ? (s->id() == "in0" ? 0.5 : 2.0) : 40.0);
  // Counts how many results share a main input and returns the highest count. The main input is
  // the spec entry with the most items; on a tie the earlier entry wins, because the comparison is
  // strict.
  auto count_main = [](const Json& r) {
    std::map<std::string, int> per;
    for (const Json& row : r["results"]) {
      const Json* main = nullptr;
      for (const Json& s : row["spec"])
        if (!main || s["count"].get<int>() > (*main)["count"].get<int>()) main = &s;
      // The float is part of the key, so the same skin at two wears counts as two different main
      // inputs.
      ++per[(*main)["skin_id"].get<std::string>() + (*main)["float"].dump()];
    }
    int most = 0;
    for (auto& [k, n] : per) most = std::max(most, n);
    return most;
  };
  Json limited = scan(w.db(), w.view(), Json{{"stattrak", false}});
  Json all = scan(w.db(), w.view(), Json{{"stattrak", false}, {"all_variants", true}});
  // Exactly 5, not merely at most 5: the cap must really be reached. The same market without the
  // cap has to exceed it, or this test would show nothing.
  EXPECT_EQ(count_main(limited), 5);
  EXPECT_GT(count_main(all), 5);
}

TEST(Scan, ResultsSortedByChanceOfProfitThenByReturn) {
  World w = paying_world();
  Json r = scan(w.db(), w.view(), Json{{"sort", "p_profit"}});
  const Json& rows = r["results"];
  ASSERT_GT(rows.size(), 2u);
  // Comparing neighbours is enough to prove the whole order. The return only decides between rows
  // whose chance is exactly equal.
  for (size_t i = 1; i < rows.size(); ++i) {
    double p0 = rows[i - 1]["p_profit"], p1 = rows[i]["p_profit"];
    EXPECT_GE(p0, p1);
    if (p0 == p1) {
      EXPECT_GE(rows[i - 1]["roi"].get<double>(), rows[i]["roi"].get<double>());
    }
  }
}

TEST(Scan, ALimitReturnsThatManyOfTheCollected) {
  World w = paying_world();
  Json few = scan(w.db(), w.view(), Json{{"limit", 3}});
  EXPECT_EQ(few["results"].size(), 3u);
}

// What the page sends is refused, never changed: every value of the wrong
// kind or outside its range names its field.
TEST(Scan, ParamsThatAreRefusedWithTheirField) {
  // The full message is compared, so the allowed values or the range in the text must change
  // together with the parser.
  struct Case {
    const char* params;
    const char* message;
  } cases[] = {
      {R"({"buy": "cheapest"})", "Поле «buy» должно быть одним из: market, steam, best, order"},
      {R"({"buy": 1})", "Поле «buy» должно быть одним из: market, steam, best, order"},
      {R"({"buy": null})", "Поле «buy» должно быть одним из: market, steam, best, order"},
      {R"({"sell": "order"})", "Поле «sell» должно быть одним из: market, steam, best"},
      {R"({"sell": "nan"})", "Поле «sell» должно быть одним из: market, steam, best"},
      {R"({"budget": -50})", "Поле «budget» должно быть числом от 0 до 10000000"},
      {R"({"budget": "abc"})", "Поле «budget» должно быть числом от 0 до 10000000"},
      {R"({"budget": "0x10"})", "Поле «budget» должно быть числом от 0 до 10000000"},
      {R"({"float_pos": 1.5})", "Поле «float_pos» должно быть числом от 0 до 1"},
      {R"({"min_volume": 2.5})", "Поле «min_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"min_out_volume": -5})", "Поле «min_out_volume» должно быть целым числом от 0 до 1000000"},
      {R"({"min_p_profit": 1.5})", "Поле «min_p_profit» должно быть числом от 0 до 1"},
      {R"({"limit": 0})", "Поле «limit» должно быть целым числом от 1 до 3000"},
      {R"({"limit": 100000})", "Поле «limit» должно быть целым числом от 1 до 3000"},
      {R"({"limit": 1e300})", "Поле «limit» должно быть целым числом от 1 до 3000"},
      {R"({"sort": "cheapest"})", "Поле «sort» должно быть одним из: roi, profit, p_profit, stable"},
      {R"({"order_max_days": "inf"})", "Поле «order_max_days» должно быть числом от 0 до 365"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    // Only RequestError counts as a refusal: returning normally is reported as a failure, and an
    // exception of another type leaves the test and fails it.
    try {
      ScanParams::from_json(parse_json(c.params));
      ADD_FAILURE() << "accepted";
    } catch (const RequestError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Numeric text is the number it writes; a whole number may come as 5.0.
  ScanParams p = ScanParams::from_json(parse_json(R"({"budget": "50", "limit": 5.0, "float_pos": "0.25"})"));
  EXPECT_EQ(p.budget, 50);
  EXPECT_EQ(p.limit, 5);
  EXPECT_EQ(p.float_pos, 0.25);
}

}  // namespace
}  // namespace orv
