// JSON values and the text forms the stored files need.
//
// Json keeps the field order of what was read or built, so records written
// back keep their order. Values are read with the tolerant readers of
// json_read.h (`field`, `truthy`, `as_number`, `as_int`, `as_text`), never by
// the JSON type alone: services send numbers as text, `"success": 1`, and
// `[]` where an object has nothing in it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/util/json_object.h"
#include "core/util/json_read.h"

namespace orv {

// Objects keep their fields in insertion order (see json_object.h).
using Json = nlohmann::basic_json<ordered_object>;

// Appends a field to an object without looking for an existing one of the
// same name: for records built field by field whose keys are known to be
// distinct. `reserve` before a run of them saves the regrowth.
inline void put(Json& obj, std::string_view key, Json value) {
  obj.get_ref<Json::object_t&>().emplace_back(std::string(key), std::move(value));
}
inline Json record(size_t fields) {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(fields);
  return j;
}

// The deepest nesting of arrays and objects the program reads. Nothing it
// stores or is sent comes near it; the JSON library recurses when it writes
// and compares values, so text nested deeper is refused before it is parsed.
inline constexpr int kMaxJsonDepth = 256;

// True when text nests arrays and objects deeper than max_depth (brackets
// inside strings do not count). Linear, without parsing.
bool json_too_deep(std::string_view text, int max_depth = kMaxJsonDepth);

// Parses text; throws ParseError (kind "JSONDecodeError") on malformed input
// and on text nested deeper than kMaxJsonDepth.
Json parse_json(std::string_view text);
// Parses text; nullopt on any failure, too deep nesting included.
std::optional<Json> try_parse_json(std::string_view text);

// Compact form without blanks: {"a":1,"b":[1,2]}. Used for API replies.
std::string dump_compact(const Json& v);
// One line with ", " between items and ": " after keys, as Python's
// json.dumps writes by default. Used for favourites, fx.json, contract keys.
std::string dump_spaced(const Json& v);
// The spaced form of a compact text (what dump_compact wrote): ", " and ": "
// for the separators outside strings; the same bytes dump_spaced writes.
std::string spaced_from_compact(std::string_view compact);
// The same with every non-ASCII character as a \u escape (json.dumps with
// its defaults): pure ASCII text, for request bodies of the relay.
std::string dump_spaced_ascii(const Json& v);
// Indented by one blank per level, as json.dumps(indent=1). Used for
// settings.json and the journal.
std::string dump_indent1(const Json& v);

// The shortest decimal form that reads back to x, with at least one digit
// after the point where it has no exponent: 1.0, 0.1235, 1e-05.
std::string format_number(double x);

}  // namespace orv
