// Reading the answers of the live services into records.
//
// Pure functions of a parsed answer: they never touch the price book, so an
// answer that fails leaves every cached entry as it was. Malformed items
// (points that are no pairs, prices that are missing, zero, negative or not
// numbers) are skipped; an answer of the wrong shape as a whole is the
// service's failure with its message, or reads as "nothing listed" where
// that is what the service means by it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/prices/market_records.h"
#include "core/prices/plain_json.h"
#include "core/prices/records.h"
#include "core/prices/tables.h"

namespace orv::prices {

// A Steam order histogram: the ladder of `sell_order_graph` and the first
// point of `buy_order_graph` (the highest bid), prices times `conversion`.
// `ts` is left 0 for the caller; `v` is 2 and the bid field present. Throws
// SteamDepthError "Steam не отдал лесенку цен" when `success` is not true.
DepthEntry read_histogram(const PlainJson& doc, double conversion);

// The live entry of a CS2Cap answer: the cheapest fresh Steam item of
// `items` (a missing or zero ask counts last; the first of equal ones), its
// ask from US cents, its quantity and `last_updated`; a null price when
// there is none. `ts` = the whole seconds of `now`.
LiveSteamEntry read_cs2cap(const PlainJson& doc, double now);

// CSFloat listings: the answer's `data`, or the answer itself when it is a
// list; listings with a price above 0, from cents, ascending (equal prices
// keep their order). `ts` is left 0.
FloatListings read_float_listings(const PlainJson& answer);

// The factor from a Market.CSGO answer's prices (hundredths of its
// `currency`, roubles when it names none) to US dollars. Throws MarketError
// for roubles without a rate and for any other currency.
double market_price_factor(const PlainJson& answer, std::optional<double> rub_per_usd);

// The offers of one name in a Market.CSGO answer's `data`, in US dollars,
// ascending (equal prices keep their order); none when the name is missing.
std::vector<MarketOffer> read_market_offers(const PlainJson& answer, std::string_view name, double factor);

// The ids of a name-id map (an object of market name -> id, as downloaded or
// as kept in steam_nameids.json): whole numbers above 0, or digits as text
// (up to 15); anything else is no id and never reaches a request address.
// Any shape reads (not an object: no ids).
NameIdMap read_name_ids(const PlainJson& doc);

}  // namespace orv::prices
