// Reading the large price documents and cache files.
//
// They are parsed into nlohmann::json (a sorted map): the order-keeping Json
// of the rest of the program looks keys up by a linear scan, which turns a
// document of 30,000 names into seconds of work. They are read with the same
// readers as every other value (core/util/json_read.h), which never throw on
// a malformed field.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/util/json_read.h"

namespace orv::prices {

using PlainJson = nlohmann::json;

// Parses text; throws ParseError on malformed input.
PlainJson parse_plain(std::string_view text);

}  // namespace orv::prices
