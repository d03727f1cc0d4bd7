// Turning what a service sends back into parts of a user's message.
//
// Service texts (error fields, header values) are outside data: they are cut
// to a readable length and their control characters escaped. Anything that
// may carry a key (a transport error's reason, an echoed error text) is
// stripped of it first.
#pragma once

#include <string>
#include <string_view>

#include "core/prices/plain_json.h"

namespace orv::prices {

// The longest piece of a service's own text that goes into a message.
inline constexpr size_t kServiceTextMax = 200;

// `text` with every occurrence of `secret` (when not empty), as it is and
// percent-encoded as an address holds it, replaced by "***".
std::string without_secret(std::string_view text, std::string_view secret);

// The answer of a service the key was sent to, parsed. A parse error's text
// quotes what the parser read last, which may be the request echoed back:
// the ParseError thrown holds it without the key.
PlainJson parse_keyed(std::string_view body, std::string_view secret);

// A service's text made safe to show: control characters escaped, at most
// kServiceTextMax characters (an ellipsis marks a cut), invalid UTF-8
// replaced.
std::string service_text(std::string_view text);

}  // namespace orv::prices
