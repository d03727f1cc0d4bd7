// A contract sent to the favourites, and the contract key of what is kept.
#include "core/favorites/contract_key.h"
#include "core/favorites/favorites.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  auto doc = orv::try_parse_json(input);
  if (!doc) return;
  (void)orv::contract_key(*doc);
  orv::Json kept = orv::favorites::contract_record(*doc);
  (void)orv::contract_key(kept);
}
