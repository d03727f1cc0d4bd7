// Which listings a buy list takes once they are held, and what it says when
// they cannot fill the contract: a slot that ran out, a window no set keeps,
// a set dearer than the budget.
#include "core/buylist/buy_list.h"

#include <gtest/gtest.h>

namespace orv::buylist {
namespace {

Listing listing(const char* id, double norm, double price) {
  Listing l;
  l.market = "csfloat";
  l.id = id;
  l.name = "X";
  l.flt = norm;
  l.norm = norm;
  l.price = price;
  return l;
}

TEST(BuyListChoice, FilledShortWindowAndBudgetCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, std::vector<Listing>>> slots;  // count, pool
    double lo, hi;
    std::optional<double> budget;
    bool filled;
    std::string problem;
    std::vector<std::string> ids;  // the chosen listings, in order
    double total;
  };
  const std::vector<Case> cases = {
      {"the cheapest set keeps the window",
       {{2, {listing("a", 0.2, 1), listing("b", 0.3, 2), listing("c", 0.1, 5)}}},
       0, 0.5, std::nullopt, true, "", {"a", "b"}, 3},
      {"the window buys a dearer low float",
       {{2, {listing("a", 0.6, 1), listing("b", 0.6, 2), listing("c", 0.1, 5)}}},
       0, 0.4, std::nullopt, true, "", {"a", "c"}, 6},
      {"two slots, the second's cheapest too high",
       {{1, {listing("a", 0.2, 1)}}, {1, {listing("b", 0.9, 1), listing("c", 0.3, 4)}}},
       0, 0.3, std::nullopt, true, "", {"a", "c"}, 5},
      {"a slot ran out: the cheapest partial set",
       {{1, {listing("a", 0.2, 1), listing("b", 0.2, 2)}}, {3, {listing("c", 0.3, 4), listing("d", 0.3, 3)}}},
       0, 1, std::nullopt, false, "short", {"a", "d", "c"}, 8},
      {"no set keeps the window: the lightest",
       {{2, {listing("a", 0.8, 1), listing("b", 0.7, 2), listing("c", 0.9, 1)}}},
       0, 0.5, std::nullopt, false, "window", {"a", "b"}, 3},
      {"no set reaches the window's floor: the heaviest",
       {{2, {listing("a", 0.1, 1), listing("b", 0.2, 2), listing("c", 0.15, 1)}}},
       0.5, 1, std::nullopt, false, "window", {"c", "b"}, 3},
      {"filled but over the budget",
       {{2, {listing("a", 0.2, 3), listing("b", 0.3, 4)}}},
       0, 1, 6.5, true, "budget", {"a", "b"}, 7},
      {"within the budget",
       {{2, {listing("a", 0.2, 3), listing("b", 0.3, 4)}}},
       0, 1, 7.0, true, "", {"a", "b"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuyList list;
    list.window_lo = c.lo;
    list.window_hi = c.hi;
    for (const auto& [count, pool] : c.slots) {
      Slot s;
      s.label = "X";
      s.count = count;
      s.pool = pool;
      list.slots.push_back(s);
      list.inputs += count;
    }
    choose(list, c.budget);
    EXPECT_EQ(list.filled, c.filled);
    EXPECT_EQ(list.problem, c.problem);
    EXPECT_EQ(list.over_budget, c.problem == "budget");
    std::vector<std::string> ids;
    for (const Listing& l : list.chosen) ids.push_back(l.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_DOUBLE_EQ(list.total, c.total);
    Json j = list.to_json();
    EXPECT_EQ(j["short_slot"], c.problem == "short" ? Json(1) : Json());
    EXPECT_EQ(j["count"], c.ids.size());
  }
}

TEST(BuyListChoice, KeepsTheAverageOffTheSegmentsUpperEdge) {
  // Ten inputs whose floats average exactly the segment's upper edge belong
  // to the next segment, so the set must stay below it.
  BuyList list;
  list.window_lo = 0;
  list.window_hi = 0.5;
  Slot s;
  s.count = 2;
  s.pool = {listing("edge", 0.5, 1), listing("edge2", 0.5, 1), listing("below", 0.49, 3)};
  list.slots = {s};
  list.inputs = 2;
  choose(list, std::nullopt);
  ASSERT_TRUE(list.filled);
  EXPECT_LT(list.avg_norm, 0.5);
  EXPECT_DOUBLE_EQ(list.total, 4);
}

}  // namespace
}  // namespace orv::buylist
