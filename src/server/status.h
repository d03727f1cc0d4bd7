// GET /api/status: the loading state before ready; counts, keys, modes and
// progress after. It only copies small records; it never fetches or prices.
#pragma once

#include "core/util/json.h"
#include "server/app.h"

namespace orv::server {

Json status_json(App& app);

}  // namespace orv::server
