#include "core/prices/plain_json.h"

#include "core/util/errors.h"
#include "core/util/json.h"

namespace orv::prices {

PlainJson parse_plain(std::string_view text) {
  if (json_too_deep(text)) throw ParseError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  try {
    return PlainJson::parse(text.begin(), text.end());
  } catch (const PlainJson::exception& e) {
    throw ParseError(e.what());
  }
}

}  // namespace orv::prices
