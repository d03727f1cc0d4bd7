/*
 * Exercises translated item names from the token tables up to the catalogue that serves them. The
 * first test joins two small token lists into a NameTable and translates names with it directly.
 * The others build a SkinDB over a faked catalogue, switch it with localize, and watch records
 * obtained earlier change their displayed names while lookups still lead back to the same records.
 * Saved results are rewritten by fix_names, which follows whichever language the database was last
 * switched to. A freshly built database starts in Russian, or in English when the Russian names
 * cannot be downloaded.
 */
#include <gtest/gtest.h>

#include "core/data/name_tables.h"
#include "core/data/skin_db.h"
#include "fakes/catalogue_fake.h"
#include "support/sandbox.h"

namespace orv {
namespace {

using test::CatalogueFake;
using test::Sandbox;

// The argument is the inside of a JSON object without its braces, so a test can list tokens in the
// order it needs.
Json tokens(const std::string& inner) { return parse_json(R"({"lang": {"Language": "x", "Tokens": {)" + inner + "}}}"); }

// The two lists are joined on the token key: the English value becomes the lookup text and the
// local value its translation. "Zzz_Other_AK" stands first in the file, yet "AK-47" takes its
// translation from the SFUI_WPNHUD token, because prefix rank is compared before file order.
TEST(NameTable, TokensArePickedByPrefixThenByFileOrder) {
  Json english = tokens(R"J(
    "Zzz_Other_AK": "AK-47", "SFUI_WPNHUD_AK47": "AK-47", "sfui_wpnhud_ak47_alias": "AK-47",
    "PaintKit_cu_ak_red_Tag": "Redline", "PaintKit_cu_awp_red_Tag": "Redline",
    "PaintKit_blank_Tag": "Blank", "PaintKit_number_Tag": 27, "PaintKit_Mixed_TAG": "Mixed",
    "CSGO_set_x": "The X Collection", "CSGO_crate_x": "The X Collection", "Misc_x": "The Y Case")J");
  // Several keys differ from the English list only in case, and the blank entry holds three spaces
  // rather than an empty string.
  Json local = tokens(R"J(
    "zzz_other_ak": "АК (прочее)", "sfui_wpnhud_ak47": "АК-47", "SFUI_WPNHUD_AK47_ALIAS": "АК второй",
    "paintkit_cu_ak_red_tag": "Красная линия", "PaintKit_cu_awp_red_Tag": "Красная линия AWP",
    "PaintKit_blank_Tag": "   ", "PaintKit_number_Tag": "27", "paintkit_mixed_tag": "Смешанный",
    "CSGO_set_x": "Коллекция «X»", "csgo_crate_x": "Кейс X", "misc_x": "Кейс Y")J");
  NameTable t = build_name_table(local, english);
  EXPECT_EQ(*t.weapon.find("AK-47"), "АК-47");                // a specific prefix beats the empty one
  EXPECT_EQ(*t.paint.find("Redline"), "Красная линия");        // the first token in file order wins
  EXPECT_EQ(t.paint.find("Blank"), nullptr);                   // a blank translation is not used
  EXPECT_EQ(t.paint.find("27"), nullptr);                      // a number is no English text
  EXPECT_EQ(*t.paint.find("Mixed"), "Смешанный");              // keys compare in lower case
  EXPECT_EQ(*t.coll.find("The X Collection"), "Коллекция «X»");  // the set beats the crate
  EXPECT_EQ(*t.coll.find("The Y Case"), "Кейс Y");             // then every token
  // The weapon and the paint are looked up separately and the star is carried over, so a half with
  // no entry stays English beside a translated one.
  EXPECT_EQ(ru_skin_name("★ AK-47 | Redline", t), "★ АК-47 | Красная линия");
  EXPECT_EQ(ru_skin_name("AK-47", t), "АК-47");
  EXPECT_EQ(ru_skin_name("Glock-18 | Redline", t), "Glock-18 | Красная линия");
  EXPECT_EQ(ru_skin_name("Unknown | Thing", t), "Unknown | Thing");
}

// GoogleTest makes a new fixture object for each test, so names downloaded in one test are not
// found on disk by the next.
class Localized : public ::testing::Test {
 protected:
  Sandbox box;
  CatalogueFake fake;
};

TEST_F(Localized, WellKnownSkinsAndCollectionsShowTheirGameNames) {
  auto db = SkinDB::build({});
  const Skin* ak = db->by_name("AK-47 | Redline");
  // The knife is fetched by market name because by_name does not cover knives and gloves.
  const Skin* karambit = db->skin_by_hash("★ Karambit | Doppler (Factory New)");
  ASSERT_TRUE(ak && karambit);
  struct Case {
    const char* lang;
    const char* ak;
    const char* phoenix;
    const char* karambit;
  } cases[] = {
      {"ru", "AK-47 | Красная линия", "Коллекция «Феникс»", "★ Керамбит | Волны"},
      {"zh", "AK-47 | 红线", "凤凰收藏品", "★ 爪子刀 | 多普勒"},
      {"en", "AK-47 | Redline", "The Phoenix Collection", "★ Karambit | Doppler"},
  };
  // The order matters: "en" comes last, and the loop over all records below relies on English
  // being active.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    db->localize(c.lang);
    EXPECT_EQ(db->lang(), c.lang);
    EXPECT_EQ(ak->name(), c.ak);
    EXPECT_EQ(ak->collection_name(), c.phoenix);
    EXPECT_EQ(db->collection_name(ak->collection()), c.phoenix);
    EXPECT_EQ(karambit->name(), c.karambit);
    // Every loaded language's name keeps resolving.
    EXPECT_EQ(db->by_name("AK-47 | Красная линия"), ak);
    // Together with the check above, this shows that switching adds names to the lookup: the
    // Russian name still finds the record after the change to Chinese.
    EXPECT_EQ(db->by_name(c.ak), ak);
  }
  for (const Skin* s : db->all()) {
    EXPECT_EQ(s->name(), s->name_en());
    EXPECT_EQ(s->collection_name(), s->coll_en());
  }
}

TEST_F(Localized, MarketNamesFindTheirRecords) {
  auto db = SkinDB::build({});
  struct Case {
    const char* market_name;
    const char* english;  // nullptr: no record
  } cases[] = {
      {"★ StatTrak™ Karambit | Doppler (Minimal Wear)", "★ Karambit | Doppler"},
      {"★ Sport Gloves | Vice (Field-Tested)", "★ Sport Gloves | Vice"},
      {"Souvenir Desert Eagle | Urban DDPAT (Battle-Scarred)", "Desert Eagle | Urban DDPAT"},
      {"StatTrak™ AK-47 | Redline (Field-Tested)", "AK-47 | Redline"},
      {"AK-47 | Redline", "AK-47 | Redline"},
      {"★ Bayonet", "★ Bayonet"},
      {"AK-47 | Redline (Brand New)", nullptr},
      {"Karambit | Doppler (Factory New)", nullptr},  // the star belongs to the name
      {"Sticker | Nobody", nullptr},
      {"", nullptr},
  };
  // The wear suffix and the StatTrak or Souvenir mark are stripped before the lookup. "(Brand
  // New)" is no wear, so that name finds nothing.
  for (const auto& c : cases) {
    const Skin* s = db->skin_by_hash(c.market_name);
    if (!c.english)
      EXPECT_EQ(s, nullptr) << c.market_name;
    else
      EXPECT_TRUE(s && s->name_en() == c.english) << c.market_name;
  }
}

TEST_F(Localized, StoredValuesFollowTheLanguageAndComeBack) {
  auto db = SkinDB::build({});
  const Skin* ak = db->by_name("AK-47 | Redline");
  std::string coll = ak->collection_name();
  // Written while Russian is active, the row mixes localised names, an English market name and an
  // unknown collection, at several depths.
  Json saved = {
      {"results",
       {{{"main_input", ak->name()},
         {"inputs", {{{"name", "AK-47 | Redline (Field-Tested)"}, {"skin", ak->name()}, {"collection", coll}}}},
         {"outputs", {{{"name", "★ StatTrak™ Karambit | Doppler (Factory New)"}, {"skin", "★ Керамбит | Волны"},
                       {"collection", *db->coll_now("Operation Breakout Weapon Case")}}}},
         {"spec", {{{"skin_id", ak->id()}, {"name", ak->name()}, {"variant", "normal"}, {"float", 0.2}}}},
         {"collection_name", "A collection nobody knows"}}}}};
  // fix_names edits its argument in place, so the Russian form is copied first for the comparison
  // at the end.
  Json ru = saved;
  db->localize("zh");
  db->fix_names(saved);
  const Json& row = saved["results"][0];
  EXPECT_EQ(row["main_input"], "AK-47 | 红线");
  EXPECT_EQ(row["inputs"][0]["skin"], "AK-47 | 红线");
  EXPECT_EQ(row["inputs"][0]["collection"], "凤凰收藏品");
  EXPECT_EQ(row["outputs"][0]["skin"], "★ 爪子刀 | 多普勒");
  EXPECT_EQ(row["outputs"][0]["collection"], *db->coll_now("Operation Breakout Weapon Case"));
  // The check above would also hold if coll_now gave the same text in both languages; this one
  // proves that the value changed.
  EXPECT_NE(row["outputs"][0]["collection"], ru["results"][0]["outputs"][0]["collection"]);
  EXPECT_EQ(row["spec"][0]["name"], "AK-47 | 红线");
  EXPECT_EQ(row["collection_name"], "A collection nobody knows");
  db->localize("ru");
  db->fix_names(saved);
  // Whole-document equality also covers the fields not checked one by one, such as ids, floats and
  // the English market names.
  EXPECT_EQ(saved, ru);
}

TEST_F(Localized, AFailedFirstDownloadOfTheNamesLeavesEnglishAndIsTriedAgain) {
  // The failure must be set up before the build, since building is what fetches the names.
  fake.http.on("/csgo_russian.json", test::Answer{500, "down"});
  auto db = SkinDB::build({});
  EXPECT_EQ(db->by_name("AK-47 | Redline")->name(), "AK-47 | Redline");
  EXPECT_FALSE(std::filesystem::exists(box.data() / "names_ru.json"));
  // The status route shows this as a warning until a download works.
  EXPECT_EQ(name_table_problem("ru"), "HTTP Error 500: Internal Server Error");
  // The count is taken before the second build, so a rise proves a new request and not a
  // remembered failure.
  int hits = fake.http.hits("/csgo_russian.json");
  fake.http.on("/csgo_russian.json", test::Answer{200, test::read_fixture("csgo_russian.json")});
  auto again = SkinDB::build({});
  EXPECT_GT(fake.http.hits("/csgo_russian.json"), hits);
  EXPECT_EQ(again->by_name("AK-47 | Redline")->name(), "AK-47 | Красная линия");
  EXPECT_FALSE(name_table_problem("ru"));
}

}  // namespace
}  // namespace orv
