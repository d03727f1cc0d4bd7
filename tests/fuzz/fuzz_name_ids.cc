// The Steam name-id map, as downloaded and as kept in steam_nameids.json:
// every id it yields is above 0.
#include "core/prices/live_docs.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  orv::prices::PlainJson doc = orv::prices::parse_plain(input);
  for (const auto& [name, id] : orv::prices::read_name_ids(doc))
    if (id <= 0) __builtin_trap();
}
