// The route index of the local API. Each group of routes lives in its own
// file; this one only puts them together.
#include "server/auto_routes.h"
#include "server/buy_list_route.h"
#include "server/catalogue_routes.h"
#include "server/journal_routes.h"
#include "server/lang_route.h"
#include "server/notify_routes.h"
#include "server/open_route.h"
#include "server/price_routes.h"
#include "server/report_route.h"
#include "server/router.h"
#include "server/scan_routes.h"
#include "server/settings_routes.h"
#include "server/status.h"
#include "server/update_routes.h"
#include "server/verify_routes.h"

namespace orv::server {

const Routes& api_routes() {
  static const Routes routes = [] {
    Routes r;
    r.get("/api/status", [](App& app, const Request&) { return JsonReply{status_json(app)}; }, true);
    // The status reads a few counters under short locks: answered at once.
    r.quick("/api/status",
            [](App& app, const Request&) { return std::optional<JsonReply>(status_json(app)); });
    add_lang_route(r);
    add_update_routes(r);
    add_catalogue_routes(r);
    add_buy_list_route(r);
    add_price_routes(r);
    add_scan_routes(r);
    add_favorite_routes(r);
    add_verify_routes(r);
    add_settings_routes(r);
    add_journal_routes(r);
    add_notify_routes(r);
    add_report_route(r);
    add_auto_routes(r);
    add_open_route(r);
    return r;
  }();
  return routes;
}

}  // namespace orv::server
