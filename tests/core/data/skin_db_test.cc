#include "core/data/skin_db.h"
#include "core/util/errors.h"

#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/data/dataset.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "fakes/catalogue_fake.h"
#include "support/fake_clock.h"
#include "support/python.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace orv {
namespace {

using test::CatalogueFake;
using test::Sandbox;

// Counts the fixture independently of the catalogue code.
Json independent_counts() {
  return parse_json(test::run_python(R"(
import json, sys
RAR = ["Consumer Grade", "Industrial Grade", "Mil-Spec Grade", "Restricted", "Classified", "Covert", "Extraordinary"]
items = json.load(open(')" + test::fixture("skins.json").string() + R"(', encoding='utf-8'))
skins, colls, crates_of, knife_crates, st_knives = 0, [], {}, {}, {}
for it in items:
    cat = (it.get('category') or {}).get('name')
    if cat in ('Knives', 'Gloves'):
        for c in it.get('crates') or []:
            knife_crates.setdefault(c['id'], set()).add(it['name'])
            if it.get('stattrak'): st_knives.setdefault(c['id'], set()).add(it['name'])
        continue
    r = (it.get('rarity') or {}).get('name')
    if r not in RAR or not it.get('collections'): continue
    c = it['collections'][0]
    if c['name'] == 'Limited Edition Item': continue
    skins += 1
    if c['id'] not in colls: colls.append(c['id'])
    for cr in it.get('crates') or []: crates_of.setdefault(c['id'], set()).add(cr['id'])
rare, rare_st = {}, {}
for c in colls:
    names, st = set(), set()
    for cr in crates_of.get(c, ()):
        names |= knife_crates.get(cr, set()); st |= st_knives.get(cr, set())
    if names: rare[c] = len(names); rare_st[c] = len(st)
print(json.dumps({"skins": skins, "collections": len(colls), "rare": rare, "rare_st": rare_st}))
)"));
}

class RealCatalogue : public ::testing::Test {
 protected:
  Sandbox box;
  CatalogueFake fake;
};

TEST_F(RealCatalogue, CountsAndKnifeOutcomesAgreeWithAnIndependentCount) {
  auto db = SkinDB::build({});
  Json want = independent_counts();
  EXPECT_EQ(db->skins().size(), want["skins"].get<size_t>());
  EXPECT_EQ(db->collections().size(), want["collections"].get<size_t>());

  size_t covert_with_case = 0;
  for (const Collection& c : db->collections()) {
    const auto& out = db->outputs(c.id, 5, Variant::Normal);
    const auto& out_st = db->outputs(c.id, 5, Variant::StatTrak);
    if (!want["rare"].contains(c.id)) {
      EXPECT_TRUE(out.empty()) << c.id;
      continue;
    }
    if (!db->by_coll_rarity(c.id, 5).empty()) ++covert_with_case;
    EXPECT_EQ(out.size(), want["rare"][c.id].get<size_t>()) << c.id;
    EXPECT_EQ(out_st.size(), want["rare_st"][c.id].get<size_t>()) << c.id;
    for (const Skin* k : out_st) EXPECT_TRUE(k->stattrak());
    for (const Skin* k : out) {
      EXPECT_EQ(k->rarity_idx(), RARE_IDX);
      EXPECT_EQ(k->collection().rfind("rare:", 0), 0u);
    }
    // Sorted by display name.
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i - 1]->name(), out[i]->name());
  }
  EXPECT_GT(covert_with_case, 20u);
  // Below Covert the outcomes are the next rarity of the same collection, whatever the variant.
  const Skin* ak = db->by_name("AK-47 | Redline");
  ASSERT_NE(ak, nullptr);
  EXPECT_EQ(&db->outputs(ak->collection(), 4, Variant::StatTrak), &db->by_coll_rarity(ak->collection(), 5));
  EXPECT_TRUE(db->outputs("no-such-collection", 2).empty());
}

TEST_F(RealCatalogue, RecordsTheIndexesLeaveOut) {
  auto db = SkinDB::build({});
  for (const Skin* s : db->skins()) {
    EXPECT_NE(s->coll_en(), "Limited Edition Item");
    EXPECT_LT(s->rarity_idx(), RARE_IDX);  // knives and gloves are not ordinary skins
  }
  EXPECT_EQ(db->by_name("M4A4 | Howl"), nullptr);  // Contraband is not on the ladder
  EXPECT_EQ(db->by_name("★ Karambit | Doppler"), nullptr);
  // Doppler phases share one name: one record per crate and name.
  const Skin* karambit = db->skin_by_hash("★ Karambit | Doppler (Factory New)");
  ASSERT_NE(karambit, nullptr);
  EXPECT_EQ(karambit->rarity(), "Extraordinary");
  // A vanilla knife has no floats and no wears: range 0..1 and one market name.
  const Skin* vanilla = db->skin_by_hash("★ StatTrak™ Bayonet");
  ASSERT_NE(vanilla, nullptr);
  EXPECT_EQ(vanilla->min_float(), 0.0);
  EXPECT_EQ(vanilla->max_float(), 1.0);
  EXPECT_EQ(vanilla->hash_name("Field-Tested", "stattrak"), "★ StatTrak™ Bayonet");
}

TEST_F(RealCatalogue, FirstStartDownloadsTheDatasetAndEveryLanguagesNamesBeforeBuilding) {
  EXPECT_FALSE(std::filesystem::exists(box.data()));
  auto db = SkinDB::build({});
  EXPECT_EQ(fake.skins_hits(), 1);
  EXPECT_EQ(box.read("data/skins.json"), test::read_fixture("skins.json"));
  EXPECT_TRUE(std::filesystem::exists(box.data() / "names_ru.json"));
  // The Chinese names too, so a Russian install finds "红线" before any switch.
  EXPECT_TRUE(std::filesystem::exists(box.data() / "names_zh.json"));
  EXPECT_FALSE(std::filesystem::exists(box.data() / "skins.json.tmp"));
  EXPECT_EQ(db->lang(), "ru");
  EXPECT_EQ(db->by_name("AK-47 | Redline")->name(), "AK-47 | Красная линия");
  EXPECT_EQ(db->by_name("AK-47 | 红线"), db->by_name("AK-47 | Redline"));
}

TEST_F(RealCatalogue, AFreshCacheIsUsedWithoutDownloading) {
  SkinDB::build({});
  int before = fake.skins_hits();
  auto db = SkinDB::build({});
  EXPECT_EQ(fake.skins_hits(), before);
  EXPECT_FALSE(db->skins().empty());
}

// A small dataset of its own, still of a plausible size.
std::string old_dataset() {
  std::string out = "[";
  for (size_t i = 0; i < kMinDatasetItems; ++i)
    out += (i ? "," : "") + test::item_json("skin-" + std::to_string(i), "AK-47 | Old " + std::to_string(i), "Covert",
                                            "c1", "The Old Collection");
  return out + "]";
}

TEST_F(RealCatalogue, AWeekOldCacheServesAtOnceAndIsReplacedInTheBackground) {
  std::string old = old_dataset();
  box.write("data/skins.json", old);
  box.write("data/names_ru.json", R"({"weapon": {}, "paint": {}, "coll": {}})");
  test::FastClock clk(clock().now() + 8 * 86400);
  test::ScopedClock scoped(&clk);
  auto db = SkinDB::build({});
  EXPECT_EQ(db->skins().size(), kMinDatasetItems);  // the old file, in memory
  ASSERT_TRUE(test::wait_for([&] { return box.read("data/skins.json") == test::read_fixture("skins.json"); }));
  EXPECT_EQ(db->skins().size(), kMinDatasetItems);  // the new dataset takes effect at the next start
}

// An answer that is JSON but no dataset once stood in for the catalogue for
// a week: it is refused before it replaces the cache, and a cache of that
// kind on disk counts as missing.
TEST_F(RealCatalogue, AnAnswerOfTheWrongShapeNeverBecomesTheCache) {
  std::string few = "[" + test::item_json("skin-1", "AK-47 | Old", "Covert", "c1", "The Old Collection") + "]";
  for (std::string answer : {std::string("{}"), std::string("[]"), std::string("[1, \"a\", null, {}]"), few,
                             std::string("{\"items\": []}")}) {
    SCOPED_TRACE(answer.substr(0, 30));
    box.write("data/skins.json", old_dataset());
    fake.on_skins(test::Answer{200, answer});
    EXPECT_THROW(download_dataset(), AppError);
    EXPECT_EQ(box.read("data/skins.json"), old_dataset());
    // The same shape on disk: downloaded again (and refused), so the start fails
    // with the service's fault instead of building an empty catalogue.
    box.write("data/skins.json", answer);
    EXPECT_THROW(SkinDB::build({}), AppError);
  }
  fake.on_skins(test::Answer{200, test::read_fixture("skins.json")});
  box.write("data/skins.json", "{}");
  EXPECT_EQ(SkinDB::build({})->skins().size(), 1144u);
  EXPECT_EQ(box.read("data/skins.json"), test::read_fixture("skins.json"));
}

TEST_F(RealCatalogue, ABadDownloadLeavesTheCacheAndNoTemporaryFile) {
  std::string old = "[" + test::item_json("skin-1", "AK-47 | Old", "Covert", "c1", "The Old Collection") + "]";
  box.write("data/skins.json", old);
  fake.on_skins(test::Answer{200, "<html>not json</html>"});
  EXPECT_THROW(download_dataset(), std::exception);
  EXPECT_EQ(box.read("data/skins.json"), old);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "skins.json.tmp"));
}

TEST_F(RealCatalogue, ACompressedDatasetIsStoredDecompressed) {
  fake.on_skins(test::Answer{200, test::gzipped(test::read_fixture("skins.json"))});
  auto db = SkinDB::build({});
  EXPECT_EQ(box.read("data/skins.json"), test::read_fixture("skins.json"));
}

TEST_F(RealCatalogue, NoNetworkAndNoCacheFailsTheBuild) {
  fake.on_skins(test::Answer{503, "down"});
  EXPECT_THROW(SkinDB::build({}), std::exception);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "skins.json"));
}

}  // namespace
}  // namespace orv
