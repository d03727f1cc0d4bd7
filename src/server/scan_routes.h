// Scans started from the page: the scan thread, the saved result of each
// scenario, the revision protocol of /api/scan_result, and the favourites.
#pragma once

#include "core/scanner/scan_params.h"
#include "core/scanner/scan_run.h"
#include "core/util/json.h"
#include "server/app.h"
#include "server/router.h"

namespace orv::server {

// True when `since` asks for the rows changed after a revision the result
// has reached (the partial reply); false when the whole result is due.
bool is_partial_request(const Json& result, const std::optional<std::string>& since);
bool is_partial_request(const StoredScan& result, const std::optional<std::string>& since);

// The reply of /api/scan_result for a result record and a `since` text.
Json scan_result_reply(const Json* result, const std::optional<std::string>& since);
// The same for a stored result, `table`: its rows in table form (with `db`,
// their inputs' names in every language for the filter).
Json scan_result_reply(const StoredScan* result, const std::optional<std::string>& since, bool table = false,
                       const SkinDB* db = nullptr);

// Renames the skins and collections of every stored result into the current
// language (each result is replaced by a renamed copy).
void rename_stored_scans(App& app);

void add_scan_routes(Routes& routes);
void add_favorite_routes(Routes& routes);

}  // namespace orv::server
