// Buying several units up a Steam sell-order ladder.
#pragma once

#include <vector>

#include "core/prices/records.h"

namespace orv {

// The unit prices of buying n units one by one up a sell-order ladder
// (points of price and cumulative count, ascending): each point adds its
// cumulative count minus the previous one, none when that is 0 or less. A
// ladder that runs out gives fewer than n prices; n below 1 gives none.
std::vector<double> ladder_take(const std::vector<LadderPoint>& graph, long long n);

}  // namespace orv
