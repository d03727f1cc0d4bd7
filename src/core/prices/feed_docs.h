// Reading the three bulk price documents into new maps.
//
// Pure functions of a parsed document: they never touch the price book, so a
// document that fails leaves every published map as it was. Malformed items
// (names that are no text, prices that are missing, zero, negative or not
// numbers) are skipped; they never fail the whole document.
#pragma once

#include "core/prices/plain_json.h"
#include "core/prices/tables.h"

namespace orv::prices {

struct MarketList {
  MarketMap items;
  long long time = 0;  // the list's own time; `now` when it gives none or one in the future
};

// The Market.CSGO price list: {"success", "time", "items": [{market_hash_name,
// price, volume}]}. `success` is the caller's test. Throws AppError when the
// document is no object.
MarketList read_market_list(const PlainJson& doc, double now);

// The Steam bulk feed: {name: {"last_24h", "last_7d", "last_30d"}}. The price
// is the first of last_7d, last_24h, last_30d that is present and not zero;
// recent means last_24h is present and not zero. Throws AppError when the
// document is no object.
BulkMap read_steam_bulk(const PlainJson& doc);

struct SkinstrackList {
  ListingMap listings;
  BidMap bids;
};

// A Skinstrack answer: {"items": [...]}, {"data": {"items": [...]}},
// {"data": [...]} or a bare list of items with "steam" price objects.
// Throws AppError "Skinstrack вернул пустой прайс" when no item has a Steam
// listing.
SkinstrackList read_skinstrack(const PlainJson& doc);

// A downloaded list may replace the held one only when it is plausible: not
// empty, and at least half as long as the list it replaces (a service that
// answers a fragment or an empty list must not wipe the held prices).
// Throws AppError "{service}: пришёл …" otherwise.
void check_list_size(std::string_view service, size_t fresh, size_t held);

// A catalogue this large tells what a whole Market.CSGO list looks like
// (the small hand-made catalogues of tests do not).
inline constexpr size_t MARKET_FLOOR_MIN_NAMES = 1000;
// A Market.CSGO list is refused when it holds fewer rows than a tenth of the
// catalogue's market names (a whole list holds every one of them and much
// more), also on a first start with nothing held. No floor for a catalogue
// under MARKET_FLOOR_MIN_NAMES names. Throws the words of check_list_size,
// with the catalogue's count.
void check_market_list_floor(size_t fresh, size_t catalogue_names);

}  // namespace orv::prices
