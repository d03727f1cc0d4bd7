// The contract editor's routes: the skin search and the evaluation.
#pragma once

#include "core/data/skin_db.h"
#include "core/util/json.h"
#include "server/router.h"

namespace orv::server {

// Skins whose display or English name contains the query (lower-cased by
// Unicode rules, trimmed; fewer than 2 characters find nothing), by display
// name, at most 30.
Json search_skins(const SkinDB& db, std::string_view query);

void add_catalogue_routes(Routes& routes);

}  // namespace orv::server
