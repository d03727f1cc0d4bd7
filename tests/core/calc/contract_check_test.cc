// A handful of contracts checked against tests/core/calc/contract_check.py,
// which works the same contracts out from the same prices on its own, so
// one misreading of the rules cannot sit in both the code and its test.
#include <gtest/gtest.h>

#include <cmath>

#include "core/calc/evaluation.h"
#include "core/util/fs.h"
#include "support/python.h"

namespace orv {
namespace {

Json item(const std::string& id, const std::string& name, const std::string& rarity, const std::string& coll,
          std::vector<std::string> crates, double lo, double hi, bool stattrak = true) {
  Json cr = Json::array();
  for (const auto& c : crates) cr.push_back({{"id", c}, {"name", "Case " + c}});
  return {{"id", id}, {"name", name}, {"category", {{"name", "Rifles"}}}, {"rarity", {{"name", rarity}}},
          {"min_float", lo}, {"max_float", hi}, {"stattrak", stattrak}, {"souvenir", false},
          {"wears", {{{"name", "Factory New"}}, {{"name", "Minimal Wear"}}, {{"name", "Field-Tested"}},
                     {{"name", "Well-Worn"}}, {{"name", "Battle-Scarred"}}}},
          {"collections", {{{"id", coll}, {"name", "The " + coll + " Collection"}}}}, {"crates", cr}};
}

Json knife(const std::string& id, const std::string& name, std::vector<std::string> crates, bool stattrak) {
  Json j = item(id, name, "Covert", "none", crates, 0.0, 1.0, stattrak);
  j["category"] = {{"name", "Knives"}};
  j["collections"] = Json::array();
  return j;
}

// Two collections with cases, knives in both.
Json world_items() {
  return Json::array({
      item("p-m1", "P Gun | One", "Mil-Spec Grade", "p", {"cp"}, 0.06, 0.80),
      item("p-m2", "P Gun | Two", "Mil-Spec Grade", "p", {"cp"}, 0.0, 1.0),
      item("p-r1", "P Rifle | Red", "Restricted", "p", {"cp"}, 0.0, 1.0),
      item("p-r2", "P Rifle | Blue", "Restricted", "p", {"cp"}, 0.1, 0.6),
      item("p-r3", "P Rifle | Gray", "Restricted", "p", {"cp"}, 0.0, 0.45),
      item("p-c1", "P Sniper | Gold", "Covert", "p", {"cp"}, 0.0, 0.8),
      item("q-m1", "Q Gun | Green", "Mil-Spec Grade", "q", {"cq"}, 0.0, 0.7),
      item("q-r1", "Q Rifle | Sun", "Restricted", "q", {"cq"}, 0.2, 0.9),
      item("q-c1", "Q Sniper | Ice", "Covert", "q", {"cq"}, 0.05, 0.95),
      knife("k1", "★ Knife | Fade", {"cp", "cq"}, true),
      knife("k2", "★ Knife | Night", {"cp"}, false),
      knife("k3", "★ Gloves | Web", {"cq"}, true),
  });
}

// A deterministic price of every market name: 0.30 to 40.00.
double price_of(const std::string& name, int salt) {
  unsigned h = 2166136261u + static_cast<unsigned>(salt);
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return 0.30 + (h % 3971) / 100.0;
}

struct Contract {
  const char* label;
  std::vector<std::tuple<const char*, int, double, const char*, std::optional<double>>> inputs;  // id, count, float, variant, own price
  const char* buy = "market";
  const char* sell = "market";
  int min_out_volume = 0;
  int salt = 0;
  bool steam_side = false;  // also Steam listings with bids
};

void PrintTo(const Contract& c, std::ostream* os) { *os << c.label; }

Json scenario(const Contract& c, const SkinDB& db) {
  Json sc = Json::object();
  sc["items"] = world_items();
  Json market = Json::object(), listings = Json::object(), bids = Json::object();
  for (const Skin* s : db.all())
    for (int w = 0; w < WEAR_COUNT; ++w)
      for (Variant v : {Variant::Normal, Variant::StatTrak}) {
        const std::string& n = s->market_name(w, v);
        // Each rarity a step dearer than the one below, so some contracts pay.
        double p = price_of(n, c.salt) * std::pow(8.0, s->rarity_idx() - 2);
        market[n] = {p, 1 + static_cast<long long>(price_of(n, 7) * 3)};
        if (c.steam_side) {
          listings[n] = {p * 1.1, 40};
          bids[n] = p * 0.8;
        }
      }
  sc["market"] = market;
  sc["listings"] = listings;
  sc["bids"] = bids;
  Json ins = Json::array();
  for (const auto& [id, n, f, variant, own] : c.inputs)
    for (int i = 0; i < n; ++i) {
      Json row = {{"id", id}, {"float", f}, {"variant", variant}};
      if (own) row["price"] = *own;
      ins.push_back(row);
    }
  sc["inputs"] = ins;
  sc["buy"] = c.buy;
  sc["sell"] = c.sell;
  sc["min_out_volume"] = c.min_out_volume;
  return sc;
}

PriceView view_of(const Json& sc) {
  auto t = std::make_shared<PriceTables>();
  auto market = std::make_shared<MarketMap>();
  for (auto it = sc["market"].begin(); it != sc["market"].end(); ++it)
    (*market)[it.key()] = {it.value()[0].get<double>(), it.value()[1].get<long long>()};
  auto listings = std::make_shared<ListingMap>();
  for (auto it = sc["listings"].begin(); it != sc["listings"].end(); ++it)
    (*listings)[it.key()] = {it.value()[0].get<double>(), it.value()[1].get<long long>()};
  auto bids = std::make_shared<BidMap>();
  for (auto it = sc["bids"].begin(); it != sc["bids"].end(); ++it) (*bids)[it.key()] = it.value().get<double>();
  t->market = market;
  t->steam_list = listings;
  t->steam_bids = bids;
  return PriceView(t, PriceTerms{}, 1.7e9);
}

class IndependentCheck : public ::testing::TestWithParam<Contract> {};

TEST_P(IndependentCheck, AgreesWithTheWorkedOutContract) {
  const Contract& c = GetParam();
  SkinDBOptions o;
  o.load_names = false;
  o.lang = "en";
  SkinDB db(world_items(), o);
  Json sc = scenario(c, db);
  auto script = read_file(std::string(ORVN_SOURCE_DIR) + "/tests/core/calc/contract_check.py");
  ASSERT_TRUE(script);
  Json want = parse_json(test::run_python(*script, sc.dump()));

  std::vector<ContractInput> inputs;
  for (const Json& row : sc["inputs"]) {
    ContractInput in{db.skin(row["id"].get<std::string>()), row["float"].get<double>(),
                     *parse_variant(row["variant"].get<std::string>()), std::nullopt};
    if (row.contains("price")) in.price = row["price"].get<double>();
    inputs.push_back(in);
  }
  EvalOptions opt;
  opt.buy = *parse_source(c.buy);
  opt.sell = *parse_source(c.sell);
  opt.min_out_volume = c.min_out_volume;
  ContractResult got = evaluate_full(db, view_of(sc), inputs, opt);

  const double eps = 1e-9;
  EXPECT_NEAR(got.cost, want["cost"].get<double>(), eps);
  EXPECT_NEAR(got.ev, want["ev"].get<double>(), eps);
  EXPECT_NEAR(got.profit, want["profit"].get<double>(), eps);
  EXPECT_NEAR(got.roi, want["roi"].get<double>(), eps);
  EXPECT_NEAR(got.p_profit, want["p_profit"].get<double>(), eps);
  EXPECT_NEAR(got.avg_norm, want["avg_norm"].get<double>(), eps);
  EXPECT_NEAR(got.norm_floor, want["norm_floor"].get<double>(), eps);
  EXPECT_NEAR(got.norm_limit, want["norm_limit"].get<double>(), eps);
  EXPECT_EQ(got.safe, want["safe"].get<bool>());
  ASSERT_EQ(got.outputs.size(), want["outcomes"].size());
  double total = 0;
  for (const OutcomeRow& out : got.outputs) {
    ASSERT_TRUE(want["outcomes"].contains(out.name)) << out.name;
    EXPECT_NEAR(out.prob, want["outcomes"][out.name]["prob"].get<double>(), eps) << out.name;
    EXPECT_NEAR(out.flt, want["outcomes"][out.name]["float"].get<double>(), eps) << out.name;
    total += out.prob;
  }
  EXPECT_NEAR(total, 1.0, eps);
  ASSERT_EQ(got.segments.size(), want["segments"].size());
  for (size_t i = 0; i < got.segments.size(); ++i) {
    const Json& s = want["segments"][i];
    EXPECT_NEAR(got.segments[i].lo, s[0].get<double>(), eps);
    EXPECT_NEAR(got.segments[i].hi, s[1].get<double>(), eps);
    EXPECT_NEAR(got.segments[i].ev, s[2].get<double>(), eps);
    if (s[3].is_null())
      EXPECT_FALSE(got.segments[i].cost) << i;
    else
      EXPECT_NEAR(got.segments[i].cost.value_or(-1), s[3].get<double>(), eps) << i;
  }
  EXPECT_EQ(got.inputs.size(), sc["inputs"].size());
  for (auto it = want["fits"].begin(); it != want["fits"].end(); ++it) {
    const InputRow* row = nullptr;
    for (const auto& r : got.inputs)
      if (r.name == it.key()) row = &r;
    ASSERT_TRUE(row && row->fit) << it.key();
    EXPECT_NEAR(row->fit->p, it.value()["p"].get<double>(), eps);
    EXPECT_NEAR(row->fit->factor, it.value()["factor"].get<double>(), eps);
    EXPECT_EQ(row->fit->buy_qty, it.value()["buy_qty"].get<long long>());
  }
  std::cout << c.label << ": cost " << got.cost << ", ev " << got.ev << ", p_profit " << got.p_profit
            << ", window " << got.norm_floor << ".." << got.norm_limit << (got.safe ? " (safe)" : "")
            << ", segments " << got.segments.size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Contracts, IndependentCheck,
    ::testing::Values(
        Contract{"single collection", {{"p-m1", 6, 0.12, "normal", {}}, {"p-m2", 4, 0.09, "normal", {}}}},
        Contract{"two-collection mix", {{"p-m2", 7, 0.31, "normal", {}}, {"q-m1", 3, 0.22, "normal", {}}}, "market", "market", 0, 3},
        Contract{"StatTrak", {{"p-m1", 10, 0.44, "stattrak", {}}}, "market", "market", 0, 5},
        Contract{"Covert to knives", {{"p-c1", 3, 0.05, "normal", {}}, {"q-c1", 2, 0.5, "normal", {}}}, "market", "market", 0, 11},
        Contract{"own prices", {{"p-m2", 5, 0.16, "normal", 0.4}, {"p-m2", 5, 0.16, "normal", {}}}, "market", "market", 0, 2},
        Contract{"thin outcomes", {{"q-m1", 10, 0.36, "normal", {}}}, "market", "market", 40, 9},
        Contract{"best of both markets", {{"p-m1", 10, 0.3, "normal", {}}}, "best", "best", 0, 4, true},
        Contract{"buy orders with fits", {{"p-m2", 10, 0.145, "normal", {}}}, "order", "steam", 0, 13, true}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

}  // namespace
}  // namespace orv
