// The terms a result was priced under, so the page can tell whether a scan,
// an evaluation or a favourite still matches what the program would compute
// now: the sale fees, the outlier cap, the sell mode, the rate and the times
// of the price lists.
#pragma once

#include "core/util/json.h"
#include "server/app.h"

namespace orv::server {

// {"at", "fees": {"market", "steam"}, "cap_outliers", "sell_mode", "rate",
//  "lists": {"market", "steam", "steam_live"}}; list times are Unix seconds
// (null for a list never loaded), the rate is null when unknown. Empty
// object when the price book does not exist yet.
Json priced_with(const App& app);

}  // namespace orv::server
