// The terms a result was priced under, so the page can tell whether a scan,
// an evaluation or a favourite still matches what the program would compute
// now: the sale fees, the outlier cap, the sell mode, the rate and the times
// of the price lists.
#pragma once

#include <memory>

#include "core/prices/price_book.h"
#include "core/util/json.h"

namespace orv {

// {"at", "fees": {"market", "steam"}, "cap_outliers", "sell_mode", "rate",
//  "lists": {"market", "steam", "steam_live"}}; list times are Unix seconds
// (null for a list never loaded), the rate is null when unknown. Empty
// object when the price book does not exist yet.
Json priced_with(const std::shared_ptr<PriceBook>& book);

// {"market", "steam"}: the sale fees (also the reply of POST /api/fees).
Json fees_json(const Fees& f);

}  // namespace orv
