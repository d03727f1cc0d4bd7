// Small text helpers. Texts are UTF-8 byte strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Removes surrounding white space (ASCII and the Unicode spaces Python's
// str.strip() removes, such as U+00A0 and U+3000).
std::string trim(std::string_view s);

bool contains(std::string_view s, std::string_view part);

// Replaces every occurrence of from with to.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Percent-decoding of a query component; "+" becomes a blank.
std::string url_decode(std::string_view s);
// Percent-encoding as UTF-8 bytes, leaving letters, digits and the given safe
// characters as they are.
std::string url_encode(std::string_view s, std::string_view safe = "");

// The text with every copy of `secret` replaced by `mark`: as it stands and
// percent-encoded (with upper- or lower-case hex digits). An empty secret
// leaves the text as it is.
std::string cut_secret(std::string_view text, std::string_view secret, std::string_view mark);

// Splits at every occurrence of sep (sep must not be empty).
std::vector<std::string> split(std::string_view s, std::string_view sep);

// Drops a leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view s);

// True when the bytes are valid UTF-8.
bool valid_utf8(std::string_view s);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_replace_invalid(std::string_view s);

// Decodes UTF-8 into code points (invalid bytes become U+FFFD) and back.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);

// Control characters (line breaks, tabs, escapes, U+0000 to U+001F and DEL)
// written as \n, \r, \t or \xHH, and a backslash as \\, so that the text
// stays on one line and reads back unambiguously.
std::string escape_control(std::string_view s);

}  // namespace orv
