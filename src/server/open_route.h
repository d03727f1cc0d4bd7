// POST /api/open: a link of an allowed web site opened in the user's browser.
#pragma once

#include <string_view>

#include "server/router.h"

namespace orv::server {

// True when the address begins with an allowed prefix ("https://" and the
// host of Skinstrack, CS2Cap, CSFloat, Market.CSGO or Telegram's link site
// and "/", or Steam Community's "/market/"), compared exactly as text, and
// holds nothing a browser would read differently: only printable ASCII, no
// back-slash, no "." or ".." path segment (also percent-encoded).
bool allowed_link(std::string_view url);

void add_open_route(Routes& routes);

}  // namespace orv::server
