// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4),
// as Python's base64.b64encode writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

std::string base64_encode(std::string_view bytes);
// The bytes of base64 text; nullopt for text that is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orv
