// JSON values and the text forms the stored files need.
//
// Json keeps the field order of what was read or built, so records written
// back keep their order. Readers of outside data use the tolerant helpers
// below instead of the JSON type alone: services send numbers as text,
// `"success": 1`, and `[]` where an object has nothing in it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/util/json_object.h"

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

// Parses text; throws ParseError (kind "JSONDecodeError") on malformed input.
Json parse_json(std::string_view text);
// Parses text; nullopt on any failure.
std::optional<Json> try_parse_json(std::string_view text);

// Compact form without blanks: {"a":1,"b":[1,2]}. Used for API replies.
std::string dump_compact(const Json& v);
// One line with ", " between items and ": " after keys, as Python's
// json.dumps writes by default. Used for favourites, fx.json, contract keys.
std::string dump_spaced(const Json& v);
// Indented by one blank per level, as json.dumps(indent=1). Used for
// settings.json and the journal.
std::string dump_indent1(const Json& v);

// "Present and not zero": false for absent, null, false, 0, 0.0, "" , [] and {}.
// For either JSON type of the program (the order-keeping Json, and the plain
// nlohmann::json the large price documents are read into).
template <class J>
bool truthy_value(const J* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->template get<bool>();
  if (v->is_number_integer()) return v->template get<long long>() != 0;
  if (v->is_number_unsigned()) return v->template get<unsigned long long>() != 0;
  if (v->is_number_float()) return v->template get<double>() != 0.0;
  if (v->is_string()) return !v->template get_ref<const std::string&>().empty();
  if (v->is_array() || v->is_object()) return !v->empty();
  return true;
}
bool truthy(const Json* v);

// A number written as text, with white space around it allowed ("1.5", " 2 ").
std::optional<double> numeric_text(const std::string& s);
inline bool truthy(const Json& v) { return truthy(&v); }

// Field of an object, or nullptr when v is no object or lacks the key.
const Json* field(const Json& v, std::string_view key);

// A number, or numeric text ("1.5", " 2 "); nullopt for anything else.
// Bools are not numbers here.
std::optional<double> as_number(const Json* v);
inline std::optional<double> as_number(const Json& v) { return as_number(&v); }

// A whole number from a number (truncated toward zero) or numeric text.
std::optional<long long> as_int(const Json* v);
inline std::optional<long long> as_int(const Json& v) { return as_int(&v); }

// Text of a string value; nullopt for anything else.
std::optional<std::string> as_text(const Json* v);

// The shortest decimal form that reads back to x, with at least one digit
// after the point where it has no exponent: 1.0, 0.1235, 1e-05.
std::string format_number(double x);

}  // namespace orv
