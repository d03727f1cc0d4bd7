#include "core/prices/service_errors.h"

#include "core/util/errors.h"
#include "core/util/strings.h"

namespace orv::prices {

std::string without_secret(std::string_view text, std::string_view secret) {
  return cut_secret(text, secret, "***");
}

PlainJson parse_keyed(std::string_view body, std::string_view secret) {
  try {
    return parse_plain(body);
  } catch (const ParseError& e) {
    throw ParseError(without_secret(e.what(), secret));
  }
}

std::string service_text(std::string_view text) {
  std::u32string chars = utf8_to_u32(text);
  bool cut = chars.size() > kServiceTextMax;
  if (cut) chars.resize(kServiceTextMax);
  return escape_control(u32_to_utf8(chars)) + (cut ? "…" : "");
}

}  // namespace orv::prices
