// Base addresses of the outside services.
//
// Each has a real default fixed at build time (cmake/ServiceUrls.cmake) and
// can be overridden at run time by the environment variable
// ORVN_URL_<NAME>, e.g. ORVN_URL_MARKET=http://127.0.0.1:9000. Tests, the
// simulator and the demo point them at local fakes. docs/services.md lists
// every name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The base address of a service without a trailing slash, e.g.
// service_url("MARKET") -> "https://market.csgo.com". Throws for an unknown
// name (a programming error).
std::string service_url(std::string_view name);

// Host name of a web site whose links the page may open (SKINSTRACK_SITE,
// CS2CAP_SITE, CSFLOAT_SITE, MARKET_SITE, STEAM_SITE, TELEGRAM_SITE);
// ORVN_<NAME> overrides it.
std::string site_host(std::string_view name);

// Every service name, for documentation and the simulator.
std::vector<std::string> service_names();

}  // namespace orv
