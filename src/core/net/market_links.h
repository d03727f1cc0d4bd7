// Addresses of a market name on the market web sites, for the page's buy and
// sell links and the notices. The site host names are build settings
// (cmake/ServiceUrls.cmake, overridable as ORVN_<NAME>_SITE).
#pragma once

#include <string>
#include <string_view>

namespace orv {

struct MarketLinks {
  std::string market;   // Market.CSGO search for the name
  std::string steam;    // the name's Steam Community market page
  std::string csfloat;  // CSFloat search for the name
};

// The name percent-encoded from its UTF-8 bytes: ASCII letters, digits and
// _ . - ~ / stay, every other byte is %XX with upper-case digits.
std::string encode_market_name(std::string_view name);

// The links of a market name; `lang` picks Market.CSGO's language word ("ru"
// under the Russian interface, "en" under any other).
MarketLinks market_links(std::string_view market_name, std::string_view lang);

// The address of one listing: on CSFloat its item page; on Market.CSGO the
// name's search with the offer's id. Empty for another site or an id that is
// not a short word of letters, digits, '-' and '_'.
std::string listing_link(std::string_view site, std::string_view market_name, std::string_view id,
                         std::string_view lang);

}  // namespace orv
