// The user's favourite contracts, kept in favorites.json (newest first).
//
// Every operation reads the file afresh. The favourites lock serialises each
// read and each read-modify-write, so concurrent requests never lose an entry.
// A favorites.json that cannot be read is set aside as
// favorites.json.damaged-<time> before a new list is written over it, so the
// trader's saved contracts never vanish silently.
#pragma once

#include <map>
#include <string>

#include "core/util/json.h"

namespace orv::favorites {

// The stored list, newest first; empty when the file is missing or damaged.
Json all_favs();
// Adds the contract, or refreshes the entry with the same contract key (its
// id and place stay; `saved` and `contract` change). Returns the entry.
Json add(const Json& contract);
// Removes every entry with that id; the file is written back in any case.
void remove(const std::string& id);
// Contract key -> entry id (of two entries with one key, the later wins).
std::map<std::string, std::string> keys();

}  // namespace orv::favorites
