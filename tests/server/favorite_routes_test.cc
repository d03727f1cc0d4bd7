#include <gtest/gtest.h>

#include "core/data/skin_db.h"
#include "core/i18n/translate.h"
#include "fakes/catalogue_fake.h"
#include "support/stored_scans.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

// The real catalogue with its Russian and Chinese names, ready.
class NamedApi : public ::testing::Test {
 protected:
  void SetUp() override {
    db = SkinDB::build({});
    api.app.db.set(db);
    api.app.settings.set(std::make_shared<Settings>());
    api.app.loading.set_ready();
  }
  void TearDown() override { set_lang("ru"); }
  test::RawReply post(const std::string& path, const std::string& body) { return test::raw_post(api.port(), path, body); }

  test::Sandbox box;
  test::CatalogueFake fake;
  std::shared_ptr<SkinDB> db;
  test::TestApi api;
};

TEST_F(NamedApi, FavouritesAreListedNewestFirstInTheCurrentLanguage) {
  auto added = post("/api/favorites/add", R"({"contract": {"buy": "market", "sell": "market", "main_input": "AK-47 | Красная линия",
      "spec": [{"skin_id": "x", "name": "AK-47 | Красная линия", "variant": "normal", "float": 0.2, "count": 10}]}})");
  ASSERT_EQ(added.status, 200) << added.body;
  Json fav = parse_json(added.body);
  EXPECT_EQ(fav["ok"], true);
  std::string id = fav["fav"]["id"];
  post("/api/favorites/add", R"({"contract": {"buy": "steam", "sell": "market",
      "spec": [{"skin_id": "y", "name": "AWP | Asiimov", "variant": "normal", "float": 0.3, "count": 10}]}})");

  db->localize("zh");
  Json list = parse_json(test::raw_get(api.port(), "/api/favorites").body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"], id);
  EXPECT_EQ(list[1]["contract"]["spec"][0]["name"], "AK-47 | 红线");
  EXPECT_EQ(list[1]["contract"]["main_input"], "AK-47 | 红线");
  // The key to match shown contracts by is that of the renamed contract; the
  // stored key stays as it was made.
  EXPECT_EQ(list[1]["contract_key"], R"([[["AK-47 | 红线", "normal", 10, 0.2]], "market", "market"])");
  EXPECT_EQ(list[1]["key"], R"([[["AK-47 | Красная линия", "normal", 10, 0.2]], "market", "market"])");
  // The file keeps what the page sent.
  EXPECT_NE(box.read("data/favorites.json").find("Красная линия"), std::string::npos);

  EXPECT_EQ(parse_json(post("/api/favorites/delete", "{\"id\": \"" + id + "\"}").body), parse_json(R"({"ok": true})"));
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/favorites").body).size(), 1u);
  EXPECT_EQ(post("/api/favorites/add", "{}").status, 400);
  EXPECT_EQ(post("/api/favorites/delete", "{}").status, 400);
}

TEST_F(NamedApi, ALanguageChangeRenamesTheCatalogueAndTheStoredScans) {
  const Skin* ak = db->by_name("AK-47 | Redline");
  Json stored = {{"results",
                  {{{"main_input", ak->name()},
                    {"inputs", {{{"name", "AK-47 | Redline (Field-Tested)"}, {"skin", ak->name()}, {"collection", ak->collection_name()}}}},
                    {"spec", {{{"skin_id", ak->id()}, {"name", ak->name()}, {"variant", "normal"}, {"float", 0.2}, {"count", 10}}}}}}},
                 {"params", {{"buy", "market"}, {"sell", "market"}}}};
  api.app.state.put_scan_result("market>market", StoredScan::pack(stored));
  ASSERT_EQ(post("/api/lang", R"({"lang": "en"})").status, 200);
  Json en = test::whole(api.app.state.scan_result("market>market"));
  EXPECT_EQ(en["results"][0]["main_input"], "AK-47 | Redline");
  EXPECT_EQ(en["results"][0]["inputs"][0]["skin"], "AK-47 | Redline");
  EXPECT_EQ(en["results"][0]["inputs"][0]["collection"], "The Phoenix Collection");
  EXPECT_EQ(en["results"][0]["spec"][0]["name"], "AK-47 | Redline");
  Json found = parse_json(test::raw_get(api.port(), "/api/skins?q=redline").body);
  EXPECT_EQ(found[0]["name"], "AK-47 | Redline");

  ASSERT_EQ(post("/api/lang", R"({"lang": "zh"})").status, 200);
  EXPECT_EQ(test::whole(api.app.state.scan_result("market>market"))["results"][0]["spec"][0]["name"], "AK-47 | 红线");
  ASSERT_EQ(post("/api/lang", R"({"lang": "ru"})").status, 200);
  EXPECT_EQ(test::whole(api.app.state.scan_result("market>market")), stored);
}

}  // namespace
}  // namespace orv::server
