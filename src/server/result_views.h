// The forms in which contract results reach the page besides their stored
// form: the contract key the page matches favourites by, a light table form
// of a scan (what its table shows, without the segments and rows every
// contract carries), one whole row of a scan, and the digest of the held
// scans that the status carries so the page reads a new result at once.
#pragma once

#include <optional>
#include <string>

#include "core/util/json.h"
#include "server/app.h"

namespace orv::server {

// Appends `contract_key`: the key of the contract (its spec, buy and sell)
// with its names as they stand now.
void add_contract_key(Json& contract);

// A scan result or a partial reply (with `changed`) with every row in table
// form: the row without `segments`, `inputs` and `outputs`, plus
// `collections` (the inputs' collections in order of first occurrence),
// `spec_wears` (the wear code of each spec row), `input_price_max` (the
// dearest input), `rarity_out_idx`, `contract_key`, and `edge: true` when an
// outcome lies on a wear edge (absent otherwise).
// With `db`, `input_names` also holds each input skin's name in every loaded
// language, so the table's filter finds a row by any of them.
Json scan_table_view(const Json& reply, const SkinDB* db = nullptr);
// One row of a result in that table form.
Json scan_table_row(const Json& row, const SkinDB* db = nullptr);

// {"saved_at", "index", "row"}: one whole row of the result with its
// contract key; `row` is null when the index is not a row of the result.
Json scan_row_reply(const StoredScan* result, const std::string& index);

// {scenario key: {"saved_at", "rev", "count", "verify_incomplete"}} of every
// held scan (the last: a full verification was left unfinished).
Json held_scans(const ScanStore& state);

}  // namespace orv::server
