// The scan written down rule by rule, with none of the scanner's shortcuts:
// a plain memo of estimates by (collection, average rounded to 5 decimals),
// every price asked of the view, a full stable sort of the estimates. Tests
// compare the scanner with it; both must give the same results in the same
// order.
#pragma once

#include "core/data/skin_db.h"
#include "core/prices/selection.h"
#include "core/util/json.h"

namespace orv::test {

Json reference_scan(const SkinDB& db, const PriceView& view, const Json& params);

}  // namespace orv::test
