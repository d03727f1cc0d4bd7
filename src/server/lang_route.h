// POST /api/lang: the page's choice of language, served also before ready.
//
// Before the settings store exists (during start-up) the choice is written
// straight into settings.json and remembered in App::lang_chosen_early;
// publish_settings puts it into the map the store loaded, so a store that
// read the file before the write cannot bring the older language back.
// App::lang_mu serialises this route with that publication.
#pragma once

#include "server/router.h"

namespace orv::server {

JsonReply set_lang_route(App& app, const Request& req);

void add_lang_route(Routes& routes);

}  // namespace orv::server
