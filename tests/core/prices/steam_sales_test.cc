// Finding the sales histories in a listing page's escaped page data, and
// reducing a history to its window statistics.
#include "core/prices/steam_sales.h"
#include "support/fixed_values.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::kNow;

// Sale times and kNow count seconds, so an age in days is multiplied by this before it is
// subtracted.
constexpr double kDay = 86400;

// A price block as a listing page carries it: JSON inside a JavaScript
// string, every quote of the data written as \".
std::string block(const std::string& currency, const std::string& points, const std::string& raw_name,
                  size_t gap = 40) {
  // The raw literals keep every backslash, and the name goes in untouched: an escape inside a name
  // must arrive already doubled, as the page has it. The gap is plain spaces between the points
  // and the query key, which lets a test move the key without changing anything else.
  return R"(\"ecurrency\":)" + currency + R"(,\"prices\":)" + points + std::string(gap, ' ') +
         R"(\"queryKey\":[\"market\",\"pricehistory\",730,\")" + raw_name + R"(\"])";
}

const std::string kPoints =
    R"([{\"time\":1699900000,\"price_median\":1.5,\"purchases\":3},{\"time\":1699990000,\"price_median\":2,\"purchases\":1}])";

// The gap that puts the end of the query key exactly at the end of the
// window after the price block.
size_t gap_to_window_end(const std::string& raw_name) {
  // This must stay the same text that block() writes after the gap, or the two window cases shift
  // away from the edge.
  std::string key = R"(\"queryKey\":[\"market\",\"pricehistory\",730,\")" + raw_name + R"(\"])";
  // Gap and key together fill 5000 bytes. For the 30-byte AK-47 name the key takes 81, so the gap
  // is 4919; one more space pushes the end of the key out of the window.
  return 5000 - key.size();
}

TEST(ParseSalesBlocks, PageFixtures) {
  const std::string ak = "AK-47 | Redline (Field-Tested)";
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> names;  // the blocks found, in order
  } cases[] = {
      {"one block", "<script>x = JSON.parse(\"{" + block("1", kPoints, ak) + "}\")</script>", {ak}},
      {"several blocks in page order",
       block("1", kPoints, ak) + ",{" + block("5", kPoints, "AWP | Asiimov (Battle-Scarred)"),
       {ak, "AWP | Asiimov (Battle-Scarred)"}},
      {"an escaped trade-mark sign after a doubled backslash",
       block("1", kPoints, R"(StatTrak\\u2122 AK-47)"),
       {"StatTrak™ AK-47"}},
      {"a raw trade-mark sign", block("1", kPoints, "StatTrak™ AK-47"), {"StatTrak™ AK-47"}},
      {"a name that is no JSON string stays raw", block("1", kPoints, R"(bad\\x name)"), {R"(bad\\x name)"}},
      {"the query key ending just inside the window", block("1", kPoints, ak, gap_to_window_end(ak)), {ak}},
      {"the query key ending just outside the window",
       block("1", kPoints, ak, gap_to_window_end(ak) + 1),
       {}},
      {"a line break between the block and its name",
       R"(\"ecurrency\":1,\"prices\":[]\n\"queryKey\":[\"market\",\"pricehistory\",730,\")" + ak + "\n" +
           R"(\"])" + block("1", kPoints, ak),
       {ak, ak}},
      {"points that are not a list of objects", block("1", "[1,2]", ak) + block("1", "[{oops}]", ak), {}},
      {"points broken by a line break", block("1", "[{\\\"time\\\":1,\n\\\"price_median\\\":1}]", ak), {}},
      {"a currency without digits", R"(\"ecurrency\":,\"prices\":[])" + block("1", kPoints, ak), {ak}},
      {"no block at all", "<html>There are no listings for this item.</html>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto blocks = parse_sales_blocks(c.page);
    std::vector<std::string> names;
    for (const auto& b : blocks) names.push_back(b.name);
    // Comparing the whole list also catches a block too many, a block missing and a changed order.
    EXPECT_EQ(names, c.names);
  }
}

TEST(ParseSalesBlocks, ReadsCurrencyAndPointsAndCountsUnreadablePoints) {
  // Five points in one list: the first two are usable, the other three each break a different
  // rule, so 2 + 3 accounts for all of them.
  std::string points =
      R"([{\"time\":1699900000,\"price_median\":\"1.5\",\"purchases\":3},{\"time\":1699990000,\"price_median\":2},)"
      R"({\"time\":1699990001,\"purchases\":4},{\"price_median\":2,\"purchases\":1},{\"time\":5,\"price_median\":-1}])";
  auto blocks = parse_sales_blocks(block("5", points, "AK"));
  // Stops the test here when the count is wrong, because blocks[0] is read next.
  ASSERT_EQ(blocks.size(), 1u);
  const SalesBlock& b = blocks[0];
  EXPECT_EQ(b.currency, 5);
  ASSERT_EQ(b.points.size(), 2u);
  EXPECT_EQ(b.points[0].time, 1699900000);
  EXPECT_EQ(b.points[0].price_median, 1.5);  // numeric text reads as a number
  EXPECT_EQ(b.points[0].purchases, 3);
  EXPECT_EQ(b.points[1].purchases, 0);  // missing: none sold
  EXPECT_EQ(b.bad_points, 3u);          // no median, no time, a negative price
}

std::vector<SalePoint> points(std::initializer_list<std::tuple<double, double, long long>> rows) {
  std::vector<SalePoint> out;
  // An age of 7 becomes kNow - 604800, so each row reads as age in days, price, units sold.
  for (auto [age_days, price, n] : rows) out.push_back({kNow - age_days * kDay, price, n});
  return out;
}

// The median is found by sorting on price and adding up units until the sum reaches half of all
// units. Units 1, 1, 3 at prices 1, 2, 3 make n = 5 and half = 2.5; the sums 1, 2, 5 first reach
// it at 3.0. With 2 and 2 units the sum 2 already equals half of 4, so the lower price wins.
TEST(SalesStats, WeightedMedianAndWindow) {
  struct Case {
    const char* what;
    std::vector<SalePoint> pts;
    double days;
    // Units sold, not the number of points: three points with 1, 1 and 3 units give 5.
    long long n;
    // All three are empty when no unit was sold in the window, rather than zero.
    std::optional<double> median, min, max;
  } cases[] = {
      {"the running sum passes half at the last point", points({{1, 1.0, 1}, {1, 2.0, 1}, {1, 3.0, 3}}), 7, 5,
       3.0, 1.0, 3.0},
      {"a running sum equal to half takes that point", points({{1, 2.0, 2}, {1, 1.0, 2}}), 7, 4, 1.0, 1.0,
       2.0},
      {"a point exactly at the window's edge counts", points({{7, 4.0, 1}, {7.0001, 9.0, 5}}), 7, 1, 4.0, 4.0,
       4.0},
      {"points without sales count nowhere", points({{1, 9.0, 0}, {2, 1.0, 1}}), 7, 1, 1.0, 1.0, 1.0},
      {"equal prices are ordered by units", points({{1, 1.0, 5}, {2, 1.0, 1}, {3, 2.0, 4}}), 30, 10, 1.0, 1.0,
       2.0},
      {"nothing sold in the window", points({{10, 1.0, 3}}), 7, 0, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The current time is an argument, so the window's edge is exact: 7 days counts, while 7.0001
    // days is 8.64 seconds too old.
    SalesStats s = sales_stats(c.pts, c.days, kNow);
    EXPECT_EQ(s.n, c.n);
    EXPECT_EQ(s.median, c.median);
    EXPECT_EQ(s.min, c.min);
    EXPECT_EQ(s.max, c.max);
  }
}

}  // namespace
}  // namespace orv
