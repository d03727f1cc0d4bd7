// The synthetic market: which names it prices, that one seed gives one
// world, and that its documents hold together as the price book reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sim/dataset.h"
#include "sim/documents.h"
#include "sim/names.h"
#include "support/python.h"
#include "support/sandbox.h"
#include "support/fixed_values.h"

namespace orv::sim {
namespace {

using test::kLiveNow;


const Dataset& real() {
  static const Dataset d = load_dataset(test::fixture(""));
  return d;
}
const World& real_world() {
  static const World w = build_world(real());
  return w;
}

std::set<std::string> names_of(const World& w) {
  std::set<std::string> out;
  for (const Item& it : w.items()) out.insert(it.name.hash_name);
  return out;
}

// A dataset with one item per rule of what the catalogue keeps.
const char* kRulesDataset = R"([
  {"id": "a", "name": "AK-47 | Redline", "rarity": {"name": "Classified"}, "stattrak": true, "souvenir": false,
   "wears": [{"name": "Field-Tested"}, {"name": "Well-Worn"}],
   "collections": [{"id": "c1", "name": "The Phoenix Collection"}, {"id": "c2", "name": "Other"}]},
  {"id": "b", "name": "AWP | Dragon Lore", "rarity": {"name": "Covert"}, "souvenir": true,
   "wears": [{"name": "Factory New"}], "collections": [{"id": "c3", "name": "The Cobblestone Collection"}]},
  {"id": "k", "name": "★ Karambit | Fade", "category": {"name": "Knives"}, "rarity": {"name": "Covert"},
   "stattrak": true, "wears": [{"name": "Factory New"}], "crates": [{"id": "cr1", "name": "Chroma Case"}]},
  {"id": "k2", "name": "★ Karambit | Fade", "category": {"name": "Knives"}, "rarity": {"name": "Covert"},
   "stattrak": true, "wears": [{"name": "Minimal Wear"}], "crates": [{"id": "cr2", "name": "Chroma 2 Case"}]},
  {"id": "v", "name": "★ Butterfly Knife", "category": {"name": "Knives"}, "stattrak": true,
   "crates": [{"id": "cr3", "name": "Operation Breakout Weapon Case"}]},
  {"id": "g", "name": "★ Sport Gloves | Vice", "category": {"name": "Gloves"}, "rarity": {"name": "Extraordinary"},
   "stattrak": false, "wears": [{"name": "Field-Tested"}], "crates": [{"id": "cr4", "name": "Clutch Case"}]},
  {"id": "x1", "name": "★ Bayonet | Lore", "category": {"name": "Knives"}, "stattrak": true,
   "wears": [{"name": "Factory New"}], "crates": []},
  {"id": "x2", "name": "M4A4 | Howl", "rarity": {"name": "Contraband"}, "wears": [{"name": "Factory New"}],
   "collections": [{"id": "c4", "name": "The Huntsman Collection"}]},
  {"id": "x3", "name": "M4A4 | Etch Lord", "rarity": {"name": "Covert"}, "wears": [{"name": "Factory New"}],
   "collections": [{"id": "c5", "name": "Limited Edition Item"}]},
  {"id": "x4", "name": "P250 | Nowhere", "rarity": {"name": "Mil-Spec Grade"}, "wears": [{"name": "Factory New"}],
   "collections": []},
  {"id": "x5", "rarity": {"name": "Mil-Spec Grade"}, "collections": [{"id": "c1", "name": "The Phoenix Collection"}]},
  "not an item"
])";

TEST(SimNames, FollowTheMarketsSpellingAndTheCataloguesChoiceOfItems) {
  std::vector<MarketName> names = catalogue_names(parse_json(kRulesDataset));
  std::vector<std::string> got;
  for (const MarketName& n : names) got.push_back(n.hash_name);
  // Variants in turn, each over the item's wears; a name shared by two items
  // (phases) comes once, from the first; no-wear items have one name.
  std::vector<std::string> want = {
      "AK-47 | Redline (Field-Tested)",
      "AK-47 | Redline (Well-Worn)",
      "StatTrak™ AK-47 | Redline (Field-Tested)",
      "StatTrak™ AK-47 | Redline (Well-Worn)",
      "AWP | Dragon Lore (Factory New)",
      "Souvenir AWP | Dragon Lore (Factory New)",
      "★ Karambit | Fade (Factory New)",
      "★ StatTrak™ Karambit | Fade (Factory New)",
      "★ Butterfly Knife",
      "★ StatTrak™ Butterfly Knife",
      "★ Sport Gloves | Vice (Field-Tested)",
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(names[0].collection, "c1");  // the first listed collection only
  EXPECT_EQ(names[0].rarity_idx, 4);
  EXPECT_EQ(names[6].collection, "rare:cr1");
  EXPECT_EQ(names[6].rarity_idx, kRareIdx);
  EXPECT_EQ(names[10].rarity_idx, kRareIdx);
}

TEST(SimNames, EveryNameOfTheRealCatalogueIsPricedInEveryDocument) {
  // The names as the catalogue's rules give them, written down once more
  // independently of the simulator.
  std::string program = R"py(
import json, sys
R = ["Consumer Grade", "Industrial Grade", "Mil-Spec Grade", "Restricted", "Classified", "Covert", "Extraordinary"]
out = set()
for x in json.load(open(sys.argv[1], encoding="utf-8")):
    cat = (x.get("category") or {}).get("name")
    if cat in ("Knives", "Gloves"):
        if not x.get("crates"): continue
    else:
        if (x.get("rarity") or {}).get("name") not in R or not x.get("collections"): continue
        if x["collections"][0]["name"] == "Limited Edition Item": continue
    name = x["name"]; star = name.startswith("\u2605 "); base = name[2:] if star else name
    pre = [""] + (["StatTrak\u2122 "] if x.get("stattrak") else []) + (["Souvenir "] if x.get("souvenir") else [])
    wears = [w["name"] for w in x.get("wears") or []]
    for p in pre:
        p = ("\u2605 " if star else "") + p
        for w in wears or [None]:
            out.add(p + base + ("" if w is None else " (" + w + ")"))
print(json.dumps(sorted(out), ensure_ascii=False))
)py";
  std::string path = test::fixture("skins.json").string();
  Json expected = parse_json(test::run_python("import sys; sys.argv = ['', '" + path + "']\n" + program));
  std::set<std::string> want(expected.begin(), expected.end());
  ASSERT_GT(want.size(), 10000u);
  EXPECT_EQ(names_of(real_world()), want);

  Documents d = documents(real_world(), kLiveNow);
  std::set<std::string> market, skinstrack, bulk, sales, depth;
  for (const Json& it : d.market["items"]) {
    market.insert(it["market_hash_name"].get<std::string>());
    EXPECT_GT(*as_number(it["price"]), 0) << it;
  }
  for (const Json& it : d.skinstrack["data"]["items"])
    skinstrack.insert(it["market_hash_name"].get<std::string>());
  for (const auto& [k, v] : d.steam_bulk.items()) bulk.insert(k);
  for (const auto& [k, v] : d.sales_cache.items()) sales.insert(k);
  for (const auto& [k, v] : d.depth_cache.items()) depth.insert(k);
  EXPECT_EQ(market, want);
  EXPECT_EQ(skinstrack, want);
  EXPECT_EQ(bulk, want);
  EXPECT_EQ(sales, want);
  EXPECT_EQ(depth, want);
}

TEST(SimWorld, OneSeedGivesTheSameBytesAndAnotherSeedAnotherWorld) {
  auto render = [](const World& w) {
    Documents d = documents(w, kLiveNow);
    return dump_compact(d.market) + dump_compact(d.steam_bulk) + dump_compact(d.skinstrack) +
           dump_compact(d.daily_rates) + dump_compact(d.sales_cache) + dump_compact(d.depth_cache);
  };
  World again = build_world(real());
  EXPECT_EQ(render(again), render(real_world()));
  World other = build_world(real(), kDefaultSeed + 1);
  EXPECT_NE(dump_compact(market_list(other, kLiveNow)), dump_compact(market_list(real_world(), kLiveNow)));
}

TEST(SimWorld, PricesANameTheSameWhicheverDatasetHoldsIt) {
  // The demo excerpt is priced like the full catalogue, so what a demo shows
  // is what a full run shows for the same items.
  World demo = build_world(load_dataset(demo_dir()));
  ASSERT_GT(demo.items().size(), 500u);
  for (const Item& it : demo.items()) {
    const Item* full = real_world().find(it.name.hash_name);
    ASSERT_NE(full, nullptr) << it.name.hash_name;
    EXPECT_EQ(full->ask, it.ask) << it.name.hash_name;
    EXPECT_EQ(full->market_price, it.market_price) << it.name.hash_name;
    EXPECT_EQ(full->count, it.count) << it.name.hash_name;
  }
}

TEST(SimWorld, StartsFromTheRealSteamLevels) {
  const Json& table = (*real().price_levels)["prices"];
  const Item* redline = real_world().find("AK-47 | Redline (Field-Tested)");
  ASSERT_NE(redline, nullptr);
  EXPECT_TRUE(redline->real_level);
  EXPECT_DOUBLE_EQ(redline->level, table["AK-47 | Redline (Field-Tested)"].get<double>() / 100.0);

  // Across the catalogue the lowest Steam listing stays at the real level:
  // the median ratio is 1, and derived names stay in the same range.
  std::vector<double> ratios;
  size_t derived = 0;
  for (const Item& it : real_world().items()) {
    if (it.real_level)
      ratios.push_back(it.ask / it.level);
    else
      ++derived;
    EXPECT_GE(it.level, 0.03) << it.name.hash_name;
  }
  std::sort(ratios.begin(), ratios.end());
  EXPECT_NEAR(ratios[ratios.size() / 2], 1.0, 0.02);
  EXPECT_GT(ratios.size(), 10 * derived);
}

TEST(SimDocuments, HoldTogetherAsThePriceBookReadsThem) {
  Documents d = documents(real_world(), kLiveNow);
  EXPECT_EQ(d.market["success"], true);
  EXPECT_EQ(d.market["time"], static_cast<long long>(kLiveNow));
  EXPECT_TRUE(d.market["items"][0]["price"].is_string());  // numeric text, as the real list
  EXPECT_TRUE(d.market["items"][0]["volume"].is_string());

  size_t no_bid = 0, thin = 0, none = 0;
  for (const Json& it : d.skinstrack["data"]["items"]) {
    std::string name = it["market_hash_name"];
    const Json& steam = it["prices"][0];
    ASSERT_EQ(steam["provider"], "steam");
    const Json& book = d.depth_cache[name];
    // The order book's ladder starts at the lowest listing, ends at the
    // listing count, and rises; the bid is the same on both and below the ask.
    ASSERT_FALSE(book["graph"].empty()) << name;
    EXPECT_EQ(book["graph"][0][0], steam["price"]) << name;
    EXPECT_EQ(book["graph"].back()[1], steam["count"]) << name;
    for (size_t i = 1; i < book["graph"].size(); ++i) {
      EXPECT_GT(book["graph"][i][0].get<double>(), book["graph"][i - 1][0].get<double>()) << name;
      EXPECT_GT(book["graph"][i][1].get<int>(), book["graph"][i - 1][1].get<int>()) << name;
    }
    EXPECT_EQ(book["bid"], steam["meta"]["buy_order"]) << name;
    if (book["bid"].is_null())
      ++no_bid;
    else
      EXPECT_LE(book["bid"].get<double>(), steam["price"].get<double>()) << name;
    EXPECT_EQ(book["v"], 2);
    // Both caches load within their age limits at `now`.
    EXPECT_LT(kLiveNow - book["ts"].get<double>(), 1800) << name;
    const Json& sales = d.sales_cache[name];
    EXPECT_LT(kLiveNow - sales["ts"].get<double>(), 43200) << name;
    if (sales.contains("none")) {
      ++none;
      continue;
    }
    EXPECT_LE(sales["d7"]["n"].get<int>(), sales["d30"]["n"].get<int>());
    EXPECT_LE(sales["d30"]["n"].get<int>(), sales["d90"]["n"].get<int>());
    if (sales["d30"]["n"].get<int>() < 5) ++thin;
  }
  // Some names have no bid, some too few sales for a history price, some no
  // history at all: the price book's fallbacks all get exercised.
  EXPECT_GT(no_bid, 0u);
  EXPECT_GT(thin, 0u);
  EXPECT_GT(none, 0u);

  const Json& usd = d.daily_rates["Valute"]["USD"];
  EXPECT_EQ(usd["Nominal"], 1);
  EXPECT_GT(usd["Value"].get<double>(), 50);
  EXPECT_EQ(d.daily_rates["Date"].get<std::string>().substr(0, 10), "2025-10-09");
}

TEST(SimDocuments, SalesStatisticsWeighTheMedianByUnits) {
  auto pts = [](std::vector<std::pair<double, int>> v, double age) {
    std::vector<SalePoint> out;
    for (auto [price, n] : v) out.push_back({kLiveNow - age, price, n});
    return out;
  };
  struct Case {
    std::vector<SalePoint> points;
    int days;
    Json want;
  };
  std::vector<Case> cases = {
      {pts({{1.0, 1}, {2.0, 1}, {3.0, 3}}, 3600), 7, {{"n", 5}, {"median", 3.0}, {"min", 1.0}, {"max", 3.0}}},
      {pts({{2.0, 2}, {1.0, 2}}, 3600), 7, {{"n", 4}, {"median", 1.0}, {"min", 1.0}, {"max", 2.0}}},
      // A point exactly at the window's edge counts; one without units does not.
      {pts({{4.0, 2}, {9.0, 0}}, 7 * 86400.0), 7, {{"n", 2}, {"median", 4.0}, {"min", 4.0}, {"max", 4.0}}},
      {pts({{4.0, 2}}, 7 * 86400.0 + 1),
       7,
       {{"n", 0}, {"median", nullptr}, {"min", nullptr}, {"max", nullptr}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sales_stats(c.points, c.days, kLiveNow), c.want) << c.want;
}

TEST(SimDocuments, WriteADataFolderUnderTheProgramsFileNames) {
  test::Sandbox box;
  World demo = build_world(load_dataset(demo_dir()));
  write_data_folder(demo, box.data(), kLiveNow);
  for (const char* name : {"market_prices.json", "steam_bulk.json", "steam_skinstrack.json",
                           "cache_steam_sales_v2.json", "cache_steam_depth.json"}) {
    auto parsed = try_parse_json(box.read("data/" + std::string(name)));
    ASSERT_TRUE(parsed) << name;
    EXPECT_FALSE(parsed->empty()) << name;
  }
  EXPECT_EQ(parse_json(box.read("data/market_prices.json")), market_list(demo, kLiveNow));
}

}  // namespace
}  // namespace orv::sim
