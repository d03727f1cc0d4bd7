// The user's favourite contracts, kept in favorites.json (newest first).
//
// Every operation reads the file afresh. The favourites lock serialises each
// read and each read-modify-write, so concurrent requests never lose an entry.
// A favorites.json that cannot be read is set aside as
// favorites.json.damaged-<time> before a new list is written over it, so the
// trader's saved contracts never vanish silently.
#pragma once

#include <optional>
#include <string>

#include <map>
#include <string>

#include "core/util/json.h"

namespace orv::favorites {

// The stored list, newest first; empty when the file is missing or damaged.
Json all_favs();
// At start: a favorites.json that cannot be read as a list (damaged, or
// nested beyond what is read) is set aside now, not at the next write;
// returns the warning for the page, nullopt when the file is fine or absent.
std::optional<std::string> set_aside_if_damaged();
// The largest contract a favourite holds, as stored (a real contract result
// with its rows and float segments is a few dozen kilobytes).
inline constexpr size_t kMaxContractBytes = 256 * 1024;

// The contract as a favourite keeps it: an object whose `spec` is a list of
// at most 10 rows, each row rebuilt from its known fields with their types
// (skin_id, name, variant, float, count, price, image), `buy` and `sell` as
// source words, internal fields (a leading "_", but `_rev`) dropped.
// Anything else is refused with a RequestError that says what is wrong.
Json contract_record(const Json& contract);

// Adds the contract (as contract_record keeps it), or refreshes the entry
// with the same contract key (its id and place stay; `saved` and `contract`
// change). Returns the entry.
Json add(const Json& contract);
// Removes every entry with that id; the file is written back in any case.
void remove(const std::string& id);
// Contract key -> entry id (of two entries with one key, the later wins).
std::map<std::string, std::string> keys();

}  // namespace orv::favorites
