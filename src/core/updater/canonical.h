// The canonical form of an update manifest: the bytes the maker signs.
//
// The manifest's JSON value written again as UTF-8 with object keys sorted by
// code point at every level, no white space, only the short escapes for the
// quotation mark, the backslash, \b \f \n \r \t and \u00xx for the other
// control characters, every other character as it is; whole numbers as
// written (of any size), other numbers in their shortest round-trip form
// ("1.0", "1e-05", "1e+16"); the last of duplicate keys counts. This is what
// Python writes with json.dumps(m, sort_keys=True, separators=(",", ":"),
// ensure_ascii=False).
#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv::updater {

// Documents nested deeper than this are refused.
inline constexpr int kMaxManifestDepth = 64;

// The canonical bytes of the JSON text of a value. Whole numbers too large
// for any machine type keep their digits. Throws ParseError for text that is
// not JSON or nests deeper than kMaxManifestDepth.
std::string canonical_text(std::string_view json_text);

// The canonical bytes of a member of the top-level object of a JSON
// document ("m" of a signed manifest), read from the document's own text;
// nullopt when the document is no object or lacks the member. Throws
// ParseError like canonical_text.
std::optional<std::string> canonical_member(std::string_view json_text, std::string_view member);

// The canonical bytes of a parsed value.
std::string canonical(const Json& m);

}  // namespace orv::updater
