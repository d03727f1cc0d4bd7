// The last scan result of each scenario, one gzip-compressed file per
// scenario (last_scan_<buy>_to_<sell>.json), read back at start-up.
//
// Thread safety: writes are serialised, so two threads saving one scenario
// never share its temporary file; each write replaces the file in one rename.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv {

// Stamps `saved_at` (now) when the result has none or carries `_fresh`, and
// removes `_fresh`. Changes the caller's record.
void stamp_saved_at(Json& result);
// Writes the result to its scenario's file (nothing for an empty result or a
// scenario key that is no pair of words). Throws on a failed write.
void write_last_scan(const Json& result);
// Both, in that order.
void save_last_scan(Json& result);
// Writes the text `write` passes on in pieces (the result's dump_spaced
// form) to the file of the scenario of `params` (the result's parameters),
// as write_last_scan does, compressing it as it comes.
using TextWriter = std::function<void(const std::function<void(std::string_view)>& piece)>;
void write_last_scan_text(const Json* params, const TextWriter& write);

// Every usable saved scan by scenario key: the older single last_scan.json
// first, then each scenario file, whose result wins over it; only records with
// a non-empty `results` list, each under the key of its own params. A
// scenario file that cannot be read is set aside (set_aside_damaged).
std::map<std::string, Json> all_last_scans();
// The same results one at a time, in that order (a later one of a key wins),
// so only one is held as JSON at once.
void each_last_scan(const std::function<void(const std::string& key, Json result)>& take);

}  // namespace orv
