// The journal as the page sees it, and its changes: every change keeps the
// entry's hold-expiry task in step (made when an entry is added or its
// unlock time changes while in hold, removed when it leaves hold or is
// deleted).
#pragma once

#include "core/util/json.h"
#include "server/app.h"
#include "server/router.h"

namespace orv {
class PriceBook;
}

namespace orv::server {

// The stored entries, newest first, each with the current prices, the sales
// brief and the market links of the received skin (when the entry names
// one), names in the current language. Reads cached prices only.
Json journal_view(App& app);

// The sales history of a received skin from Steam (a cached history younger
// than its age limit is kept), for the journal's price refresh. Steam's
// failures are SteamDepthError.
void fetch_received_sales(PriceBook& book, const std::string& market_name);

void add_journal_routes(Routes& routes);

}  // namespace orv::server
