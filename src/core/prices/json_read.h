// Reading the large price documents and cache files.
//
// They are parsed into nlohmann::json (a sorted map): the order-keeping Json
// of the rest of the program looks keys up by a linear scan, which turns a
// document of 30,000 names into seconds of work. The readers follow the same
// tolerant rules as core/util/json.h (numbers as text, "present and not
// zero"), and never throw on a malformed field.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace orv::prices {

using PlainJson = nlohmann::json;

// Parses text; throws ParseError on malformed input.
PlainJson parse_plain(std::string_view text);

// Field of an object, or nullptr when v is no object or lacks the key.
const PlainJson* field(const PlainJson& v, std::string_view key);

// "Present and not zero": false for absent, null, false, 0, "", [] and {}.
bool truthy(const PlainJson* v);

// A finite number, or numeric text; nullopt for anything else (bools,
// "abc", "nan", "inf").
std::optional<double> number(const PlainJson* v);

// A whole number (truncated toward zero), or nullopt like number(). Values
// beyond ±2^53 are clamped so no conversion overflows.
std::optional<long long> whole(const PlainJson* v);

}  // namespace orv::prices
