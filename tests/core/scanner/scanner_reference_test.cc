// The scanner on the real catalogue and the synthetic market gives exactly
// the results of the scan written rule by rule: same contracts, same order.
#include <gtest/gtest.h>

#include "core/scanner/scanner.h"
#include "support/loaded_market.h"
#include "support/reference_scan.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/util/fs.h"
#include "sim/dataset.h"

namespace orv {
namespace {

// Each parameter is the JSON text of one request; the fixture itself holds no state.
class ScannerAgainstReference : public ::testing::TestWithParam<const char*> {};

TEST_P(ScannerAgainstReference, SameResultsInTheSameOrder) {
  test::LoadedMarket m;
  Json params = parse_json(GetParam());
  // Both scans read this one view, so a difference in the results cannot come from different
  // prices.
  PriceView view = m.book->view();
  Json fast = scan(*m.db, view, params);
  Json slow = test::reference_scan(*m.db, view, params);
  fast.erase("seconds");
  // The counters are compared as well as the rows, so a scan that reaches the same results from a
  // different number of combinations still fails.
  EXPECT_EQ(fast["combos"], slow["combos"]);
  EXPECT_EQ(fast["candidates"], slow["candidates"]);
  EXPECT_EQ(fast["params"], slow["params"]);
  // The sizes must match before the loop, which indexes both lists by the length of the first.
  ASSERT_EQ(fast["results"].size(), slow["results"].size());
  for (size_t i = 0; i < fast["results"].size(); ++i)
    ASSERT_EQ(fast["results"][i], slow["results"][i]) << "result " << i;
  // Two empty lists would agree too, so every parameter set has to produce at least one contract.
  EXPECT_GT(fast["results"].size(), 0u) << "the synthetic market should hold profitable contracts";
  std::cout << GetParam() << ": " << fast["results"].size() << " results, " << fast["candidates"] << " candidates of "
            << fast["combos"] << " combos\n";
}

INSTANTIATE_TEST_SUITE_P(Params, ScannerAgainstReference,
                         ::testing::Values(R"({})", R"({"mix": false})", R"({"buy": "order", "sell": "steam"})",
                                           R"({"budget": 50})", R"({"sort": "profit", "limit": 100})",
                                           R"({"sort": "p_profit", "min_p_profit": 0.3})",
                                           R"({"souvenir": true, "stattrak": false})",
                                           R"({"all_variants": true, "limit": 50})", R"({"buy": "best", "sell": "best"})",
                                           R"({"buy": "steam", "sell": "market", "float_pos": 0.2})",
                                           // Thousands kept: most contracts of a main input past its
                                           // five best are freed during the walk.
                                           R"({"limit": 3000})", R"({"sort": "p_profit", "limit": 3000})",
                                           R"({"sort": "profit", "limit": 3000, "buy": "steam", "sell": "steam"})"));

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Mixes of three to five collections on small catalogues, where the
// reference can walk every set and every split: the small demo catalogue
// (five collections) and the real catalogue cut to its first fifteen.
struct WideCase {
  const char* what;
  bool demo;        // the demo catalogue, else the real one cut
  const char* params;
  size_t collections = 15;  // of the real one
};

class WideMixesAgainstReference : public ::testing::TestWithParam<WideCase> {};

std::shared_ptr<SkinDB> first_collections(size_t count) {
  Json all = parse_json(*read_file(std::filesystem::path(ORVN_FIXTURES_DIR) / "skins.json"));
  std::vector<std::string> order;
  for (const Json& item : all) {
    const Json* cs = field(item, "collections");
    if (!cs || !cs->is_array() || cs->empty()) continue;
    std::string id = (*cs)[0].value("id", "");
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  }
  std::set<std::string> keep(order.begin(), order.begin() + std::min(order.size(), count));
  Json part = Json::array();
  for (const Json& item : all) {
    const Json* cs = field(item, "collections");
    bool ordinary = cs && cs->is_array() && !cs->empty();
    if (!ordinary || keep.count((*cs)[0].value("id", ""))) part.push_back(item);
  }
  SkinDBOptions o;
  o.load_names = false;
  o.lang = "en";
  return std::make_shared<SkinDB>(part, o);
}

// Key order aside (the reference appends the keys it was given).
nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

TEST_P(WideMixesAgainstReference, SameResultsAsEverySetAndSplit) {
  const WideCase& c = GetParam();
  std::unique_ptr<test::LoadedMarket> m =
      c.demo ? std::make_unique<test::LoadedMarket>(clock().now(), sim::demo_dir()) : std::make_unique<test::LoadedMarket>();
  std::shared_ptr<SkinDB> db = c.demo ? m->db : first_collections(c.collections);
  Json params = parse_json(c.params);
  PriceView view = m->book->view();
  Json fast = scan(*db, view, params);
  Json slow = test::reference_scan(*db, view, params);
  // The reference estimates every split; the scan passes over those that
  // cannot beat their cost, and, once the singles and pairs fill the walk,
  // those whose key cannot reach the walk: fewer estimates, the same results.
  EXPECT_LE(fast["candidates"].get<long long>(), slow["candidates"].get<long long>());
  EXPECT_LE(fast["combos"].get<long long>(), slow["combos"].get<long long>());
  EXPECT_EQ(unordered(fast["params"]), unordered(slow["params"]));
  ASSERT_EQ(fast["results"].size(), slow["results"].size());
  for (size_t i = 0; i < fast["results"].size(); ++i)
    ASSERT_EQ(fast["results"][i], slow["results"][i]) << "result " << i;
  // The wider mixes are there: some result draws from three collections.
  size_t wide = 0;
  for (const Json& r : fast["results"]) wide += r["spec"].size() >= 3;
  std::cout << c.what << ": " << fast["results"].size() << " results, " << wide << " of three or more collections, "
            << fast["candidates"] << " of " << slow["candidates"] << " candidates, " << fast["combos"] << " of "
            << slow["combos"] << " combos estimated\n";
  EXPECT_GT(wide, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Small, WideMixesAgainstReference,
    ::testing::Values(WideCase{"demo, three", true, R"({"mix_max": 3, "limit": 2000})"},
                      WideCase{"demo, five", true, R"({"mix_max": 5, "limit": 2000})"},
                      WideCase{"demo, four, budget and profit order", true,
                               R"({"mix_max": 4, "budget": 40, "sort": "profit", "limit": 500})"},
                      WideCase{"fifteen collections, three", false, R"({"mix_max": 3})"},
                      WideCase{"fifteen collections, three, order buying", false,
                               R"({"mix_max": 3, "buy": "order", "sell": "steam", "limit": 100})"},
                      // The singles and pairs fill the walk: wider mixes below
                      // where it filled are not made.
                      WideCase{"twenty collections, three, twenty results", false, R"({"mix_max": 3, "limit": 20})", 20},
                      WideCase{"twenty collections, three by profit", false,
                               R"({"mix_max": 3, "limit": 20, "sort": "profit"})", 20},
                      WideCase{"twelve collections, four", false, R"({"mix_max": 4, "limit": 20})", 12}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace orv
