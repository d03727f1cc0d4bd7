// The sales histories embedded in Steam's listing pages, and their window
// statistics.
//
// A listing page carries its data as JSON text inside a JavaScript string,
// so every double quote of that data stands as \" and every backslash of it
// as \\. A history is a price block
//   \"ecurrency\":<digits>,\"prices\":[{\"time\":...,\"price_median\":...,\"purchases\":...},...]
// followed, within SALES_BLOCK_WINDOW characters, by the query key that
// names its item:
//   \"queryKey\":[\"market\",\"pricehistory\",730,\"<market name>\"]
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/prices/records.h"

namespace orv {

// One point of a history: Unix seconds, the median price of the point in the
// page's currency (USD after conversion) and the units sold.
struct SalePoint {
  double time = 0;
  double price_median = 0;
  long long purchases = 0;
};

// One history found on a page.
struct SalesBlock {
  std::string name;        // the item's market name
  long long currency = 0;  // Steam's currency code (1 USD, 5 RUB)
  std::vector<SalePoint> points;
  // Points without a readable `time` or `price_median`. A block with any is
  // not priced from: its fetch fails (a history read in part would price
  // wrongly).
  size_t bad_points = 0;
};

// Every price block of a page that has its name within reach, in page
// order. Blocks whose points are not a JSON list of objects are skipped.
// Never throws for any input.
std::vector<SalesBlock> parse_sales_blocks(std::string_view page);

// Units sold, their median price weighted by units, and the lowest and
// highest point price, over the points of the last `days` days up to `now`
// (a point exactly `days` old counts) that sold at least one unit. `now`
// defaults to the clock's time.
SalesStats sales_stats(std::vector<SalePoint> points, double days, std::optional<double> now = std::nullopt);

}  // namespace orv
