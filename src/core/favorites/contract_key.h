// The identities of saved contracts.
//
// The contract key is stored (in favourites and in the auto-scan's memory of
// announced contracts), so its exact text is part of the stored data: equal
// contracts must give byte-equal keys in every build.
#pragma once

#include <optional>
#include <string>

#include "core/util/json.h"

namespace orv {

// [[[name, variant, count, float], ...sorted], buy, sell] as one line of JSON
// with ", " between elements, non-ASCII as is, floats rounded to 4 decimals
// in their shortest form with at least one decimal. Two contracts get the same
// key exactly when they have the same spec rows (in any order, floats equal
// to the 4th decimal) and the same buy and sell sources.
std::string contract_key(const Json& contract);

// "<buy>><sell>" of a scan's params: buy "steam" and sell "market" when absent.
std::string scan_key(const Json* params);

// "last_scan_<buy>_to_<sell>.json" for a key of two words of the letters a to
// z joined by one ">"; nullopt for any other key (never a path of its own).
std::optional<std::string> scenario_file_name(const std::string& key);

}  // namespace orv
