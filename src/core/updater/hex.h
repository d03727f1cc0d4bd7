// Hexadecimal digits of bytes, both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::updater {

// Lower-case hexadecimal digits, two per byte.
std::string to_hex(std::string_view bytes);

// The bytes of a text of hexadecimal digits in either case (an even number
// of them, nothing else); nullopt for anything else.
std::optional<std::string> from_hex(std::string_view digits);

}  // namespace orv::updater
