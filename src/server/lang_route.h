// POST /api/lang: the page's choice of language, served also before ready.
//
// The choice goes into the settings store, which exists from the first
// moment of the program (the entry opens it before the server starts), so a
// language chosen during start-up needs no second path to the file and
// survives every later save. App::lang_mu serialises language changes.
#pragma once

#include "server/router.h"

namespace orv::server {

JsonReply set_lang_route(App& app, const Request& req);

void add_lang_route(Routes& routes);

}  // namespace orv::server
