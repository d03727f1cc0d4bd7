// The skins dataset: its shape check and the catalogue built from it.
#include "core/data/dataset.h"
#include "core/data/skin_db.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  auto data = orv::try_parse_json(input);
  if (!data) return;
  orv::check_dataset(*data);
  orv::SkinDBOptions options;
  options.load_names = false;
  orv::SkinDB db(*data, options);
  for (const orv::Skin* s : db.skins()) (void)s->market_name(0, orv::Variant::Normal);
}
