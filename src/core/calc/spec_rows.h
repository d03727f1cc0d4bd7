// Contract spec rows (the compact form in which contracts travel between the
// page, the server and the stores) expanded into contract inputs.
#pragma once

#include <vector>

#include "core/calc/contract_input.h"
#include "core/data/skin_db.h"
#include "core/util/json.h"

namespace orv {

// One input per physical item, in row order, each row's copies together.
// Throws ContractError "Неизвестный скин: {name}" for a skin the catalogue
// does not hold (knives and gloves never resolve), and ValueError for a row
// whose float, count, price or variant is malformed.
std::vector<ContractInput> inputs_from_spec(const SkinDB& db, const Json& spec);

}  // namespace orv
