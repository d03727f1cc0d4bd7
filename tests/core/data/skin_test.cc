/*
 * Checks what a single Skin works out from its own JSON record, along with the free functions for
 * wear bands and contract sizes. Records are written by hand, so neither a catalogue nor a data
 * directory is involved. The same record feeds the market name, the float range with its
 * conversions, and the compact map.
 */
#include "core/data/skin.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// The extra text is pasted straight after the rarity, so it must be empty or begin with a comma.
Skin make(const std::string& name, const std::string& extra) {
  Json item = parse_json(R"({"id": "x", "name": ")" + name + R"(", "rarity": {"name": "Covert"})" + extra + "}");
  return Skin(item, "coll", "The Coll");
}

TEST(Wear, BandsAtTheirEdges) {
  struct Case {
    double f;
    const char* wear;
  } cases[] = {{-0.5, "Factory New"},   {0.0, "Factory New"},     {0.0699, "Factory New"},
               {0.07, "Minimal Wear"},  {0.15, "Field-Tested"},   {0.38, "Well-Worn"},
               {0.45, "Battle-Scarred"}, {1.0, "Battle-Scarred"}, {1.5, "Battle-Scarred"}};
  // A shared limit belongs to the more worn band: 0.0699 is Factory New and 0.07 is Minimal Wear.
  // Values outside 0..1 fall into the nearest end band.
  for (const auto& c : cases) EXPECT_EQ(wear_for_float(c.f), c.wear) << c.f;
  EXPECT_EQ(wear_bounds("Factory New"), (std::pair<double, double>{0.0, 0.07}));
  EXPECT_EQ(wear_bounds("Battle-Scarred"), (std::pair<double, double>{0.45, 1.0}));
  // Wear names are matched with exact case, and an unknown one throws.
  EXPECT_THROW(wear_bounds("Factory new"), std::out_of_range);
  for (int r = 0; r <= 6; ++r) EXPECT_EQ(contract_size(r), r == 5 ? 5 : 10) << r;
}

TEST(Skin, MarketNames) {
  Skin ak = make("AK-47 | Redline", R"(, "wears": [{"name": "Field-Tested"}])");
  Skin knife = make("★ Karambit | Doppler", R"(, "wears": [{"name": "Factory New"}])");
  Skin vanilla = make("★ Karambit", "");
  struct Case {
    // A reference, so the skins above must outlive the table.
    const Skin& skin;
    const char* wear;
    const char* variant;
    const char* name;
  } cases[] = {
      {ak, "Field-Tested", "normal", "AK-47 | Redline (Field-Tested)"},
      {ak, "Field-Tested", "stattrak", "StatTrak™ AK-47 | Redline (Field-Tested)"},
      {ak, "Minimal Wear", "souvenir", "Souvenir AK-47 | Redline (Minimal Wear)"},  // not checked against wears
      {knife, "Factory New", "stattrak", "★ StatTrak™ Karambit | Doppler (Factory New)"},
      {knife, "Factory New", "normal", "★ Karambit | Doppler (Factory New)"},
      {vanilla, "Factory New", "normal", "★ Karambit"},
      {vanilla, "Battle-Scarred", "stattrak", "★ StatTrak™ Karambit"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.skin.hash_name(c.wear, c.variant), c.name);
  // Here the wear is an index, 0 for Factory New up to 4 for Battle-Scarred. A skin without wears
  // gets no suffix at either end.
  EXPECT_EQ(knife.market_name(0, Variant::StatTrak), "★ StatTrak™ Karambit | Doppler (Factory New)");
  EXPECT_EQ(vanilla.market_name(4, Variant::Normal), "★ Karambit");
  EXPECT_THROW(ak.hash_name("Field-Tested", "golden"), std::invalid_argument);
}

TEST(Skin, FloatRangeDefaultsAndNormalisation) {
  struct Case {
    const char* extra;
    double min, max;
  } cases[] = {
      {"", 0.0, 1.0},
      {R"(, "min_float": null, "max_float": null)", 0.0, 1.0},
      {R"(, "min_float": 0, "max_float": 0)", 0.0, 0.0},  // a stored 0 maximum stays 0
      {R"(, "min_float": 0.06, "max_float": 0.8)", 0.06, 0.8},
      {R"(, "min_float": "0.1", "max_float": "0.5")", 0.1, 0.5},
  };
  for (const auto& c : cases) {
    Skin s = make("P", c.extra);
    EXPECT_EQ(s.min_float(), c.min) << c.extra;
    EXPECT_EQ(s.max_float(), c.max) << c.extra;
  }
  Skin s = make("P", R"(, "min_float": 0.1, "max_float": 0.5)");
  // The range is 0.4 wide, so (0.3 - 0.1) / 0.4 = 0.5, and back again 0.1 + 0.5 * 0.4 = 0.3. The
  // comparison allows for rounding in the last digits.
  EXPECT_DOUBLE_EQ(s.norm(0.3), 0.5);
  EXPECT_LT(s.norm(0.05), 0.0);  // not clamped
  EXPECT_DOUBLE_EQ(s.denorm(0.5), 0.3);
  // A range of zero width would mean dividing by zero; norm gives 0 instead, and denorm gives the
  // one possible float.
  Skin flat = make("P", R"(, "min_float": 0.2, "max_float": 0.2)");
  EXPECT_EQ(flat.norm(0.9), 0.0);
  EXPECT_EQ(flat.denorm(0.7), 0.2);
}

TEST(Skin, CompactMap) {
  // The map carries the collection's display name, not its id "coll", and keeps a null image as
  // null.
  Skin s = make("AK-47 | Redline", R"(, "min_float": 0.1, "max_float": 0.7, "image": null)");
  EXPECT_EQ(s.to_dict(), parse_json(R"({"id": "x", "name": "AK-47 | Redline", "rarity": "Covert", "min_float": 0.1,
      "max_float": 0.7, "collection": "The Coll", "image": null})"));
}

}  // namespace
}  // namespace orv
