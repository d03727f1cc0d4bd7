// The scanner on the real catalogue and the synthetic market gives exactly
// the results of the scan written rule by rule: same contracts, same order.
#include <gtest/gtest.h>

#include "core/scanner/scanner.h"
#include "support/loaded_market.h"
#include "support/reference_scan.h"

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

// Every text becomes a test of its own, with a freshly loaded market; {} runs on the defaults
// alone.
INSTANTIATE_TEST_SUITE_P(Params, ScannerAgainstReference,
                         ::testing::Values(R"({})", R"({"mix": false})", R"({"buy": "order", "sell": "steam"})",
                                           R"({"budget": 50})", R"({"sort": "profit", "limit": 100})",
                                           R"({"sort": "p_profit", "min_p_profit": 0.3})",
                                           R"({"souvenir": true, "stattrak": false})",
                                           R"({"all_variants": true, "limit": 50})", R"({"buy": "best", "sell": "best"})",
                                           R"({"buy": "steam", "sell": "market", "float_pos": 0.2})"));

}  // namespace
}  // namespace orv
