// The game's localization files and the name tables built from them, and a
// stored names_<lang>.json read back.
#include "core/data/name_tables.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  auto doc = orv::try_parse_json(input);
  if (!doc) return;
  static const orv::Json english = orv::parse_json(
      R"({"lang": {"Tokens": {"SFUI_WPNHUD_AK47": "AK-47", "PaintKit_cu_ak47_cobra_Tag": "Redline",
          "CSGO_set_community_3": "The Phoenix Collection"}}})");
  orv::NameTable table = orv::build_name_table(*doc, english);
  (void)orv::NameTable::from_json(table.to_json());
  (void)orv::NameTable::from_json(*doc);
  (void)orv::ru_skin_name("★ AK-47 | Redline", table);
}
