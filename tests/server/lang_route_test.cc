#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "core/data/settings.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/util/fs.h"
#include "fakes/catalogue_fake.h"
#include "server/startup.h"
#include "support/offline.h"
#include "support/process.h"
#include "support/python.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"
#include "support/wait.h"

namespace orv::server {
namespace {

using test::raw_get;
using test::raw_post;

Json post_lang(const test::TestApi& api, const std::string& body, int* status = nullptr) {
  auto r = raw_post(api.port(), "/api/lang", body);
  if (status) *status = r.status;
  return parse_json(r.body);
}

TEST(LangRoute, RefusesWhatIsNoKnownLanguageAndLeavesEverythingAsItWas) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "zh"})");
  test::TestApi api;  // not ready: the route is served before ready
  set_lang("ru");
  for (const char* body : {R"({"lang": "de"})", R"({"lang": "EN"})", R"({"lang": 1})", R"({"lang": null})",
                           "{}", "", "[1]", R"("en")"}) {
    int status = 0;
    Json reply = post_lang(api, body, &status);
    EXPECT_EQ(status, 400) << body;
    EXPECT_EQ(reply, parse_json(R"({"error": "Unknown language"})")) << body;
  }
  EXPECT_EQ(current_lang(), "ru");
  EXPECT_EQ(box.read("data/settings.json"), R"({"lang": "zh"})");
}

TEST(LangRoute, AMalformedBodyIs400WithTheParsersMessage) {
  test::Sandbox box;
  test::TestApi api;
  int status = 0;
  Json reply = post_lang(api, R"({"lang": "en")", &status);
  EXPECT_EQ(status, 400);
  ASSERT_TRUE(reply["error"].is_string());
  EXPECT_NE(reply["error"].get<std::string>().find("parse error"), std::string::npos) << reply.dump();
  EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json"));
}

TEST(LangRoute, BeforeTheStoreExistsTheFileIsRewrittenKeepingItsOtherKeys) {
  struct Case {
    const char* before;  // nullptr: no file, no data folder
    const char* lang;
    const char* after;  // as Python's json.dumps(..., ensure_ascii=False) writes it
  } cases[] = {
      {"\xEF\xBB\xBF{\n \"market_key\": \"k\",\n \"lang\": \"ru\",\n \"auto_seen\": [\"a\"],\n \"tg_name\": "
       "\"Вася\"\n}",
       "en", R"({"market_key": "k", "lang": "en", "auto_seen": ["a"], "tg_name": "Вася"})"},
      {R"({"fx_manual": 95.5, "notify_windows": false})", "zh",
       R"({"fx_manual": 95.5, "notify_windows": false, "lang": "zh"})"},
      {nullptr, "en", R"({"lang": "en"})"},
      {"{damaged", "zh", R"({"lang": "zh"})"},
      {"[1, 2]", "ru", R"({"lang": "ru"})"},
  };
  for (const auto& c : cases) {
    test::Sandbox box;
    if (c.before) box.write("data/settings.json", c.before);
    test::TestApi api;
    int status = 0;
    Json reply = post_lang(api, std::string(R"({"lang": ")") + c.lang + "\"}", &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, Json({{"ok", true}, {"lang", c.lang}}));
    EXPECT_EQ(current_lang(), c.lang);
    std::string written = box.read("data/settings.json");
    EXPECT_EQ(written, c.after);
    EXPECT_EQ(written, test::python_json_dumps(c.after, "ensure_ascii=False"));
    EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json.lang.tmp"));
    std::lock_guard<std::mutex> g(api.app.lang_mu);
    EXPECT_EQ(api.app.lang_chosen_early, std::optional<std::string>(c.lang));
  }
  set_lang("ru");
}

TEST(LangRoute, WithTheStoreTheLanguageAndItsCurrencyAreSavedThroughIt) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"currency": "RUB", "market_key": "k"})");
  test::TestApi api;
  auto settings = Settings::load();
  publish_settings(api.app, settings);
  struct Case {
    const char* lang;
    const char* currency;
  } cases[] = {{"en", "USD"}, {"ru", "RUB"}, {"zh", "USD"}};
  for (const auto& c : cases) {
    Json reply = post_lang(api, std::string(R"({"lang": ")") + c.lang + "\"}");
    EXPECT_EQ(reply, Json({{"ok", true}, {"lang", c.lang}}));
    EXPECT_EQ(settings->get("lang"), c.lang);
    EXPECT_EQ(settings->get("currency"), c.currency);
    Json expected = {{"currency", c.currency}, {"market_key", "k"}, {"lang", c.lang}};
    EXPECT_EQ(box.read("data/settings.json"), dump_indent1(expected));
  }
  std::lock_guard<std::mutex> g(api.app.lang_mu);
  EXPECT_FALSE(api.app.lang_chosen_early);
  set_lang("ru");
}

// The start-up loads the store, then publishes it. A choice that falls
// between the two was written to the file only; the map the store holds
// still has the old language and would write it back on its next save.
TEST(LangRoute, AChoiceBetweenTheStoresLoadAndItsPublicationSurvives) {
  test::Sandbox box;
  box.write("data/settings.json", "{\n \"lang\": \"ru\",\n \"market_key\": \"k\"\n}");
  test::TestApi api;
  auto loaded = Settings::load();
  EXPECT_EQ(post_lang(api, R"({"lang": "en"})")["lang"], "en");
  EXPECT_EQ(box.read("data/settings.json"), R"({"lang": "en", "market_key": "k"})");

  publish_settings(api.app, loaded);
  EXPECT_EQ(loaded->get("lang"), "en");
  EXPECT_EQ(loaded->get("market_key"), "k");
  // A later save of the store (any setting) keeps the choice.
  loaded->set("onboarded", true);
  loaded->save();
  Json saved = parse_json(box.read("data/settings.json"));
  EXPECT_EQ(saved["lang"], "en");
  EXPECT_EQ(saved["market_key"], "k");
  EXPECT_EQ(current_lang(), "en");
  std::lock_guard<std::mutex> g(api.app.lang_mu);
  EXPECT_FALSE(api.app.lang_chosen_early);
  set_lang("ru");
}

TEST(LangRoute, AChoiceMadeBeforeTheStartUpSurvivesItsEnd) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "zh", "sell_mode": "bid"})");
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  test::TestApi api;
  EXPECT_EQ(post_lang(api, R"({"lang": "en"})")["lang"], "en");
  init_data(api.app, false);
  auto settings = api.app.settings.get();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->get("lang"), "en");
  EXPECT_EQ(settings->get("sell_mode"), "bid");
  EXPECT_EQ(saved_lang(), "en");
  set_lang("ru");
}

// The start-up may be reading settings.json while the route rewrites it: the
// reader must see the old file or the new one, never a torn one that would
// load as an empty map (and lose every key at the store's next save).
TEST(LangRoute, TheStartUpNeverReadsAHalfWrittenFile) {
  test::Sandbox box;
  Json big = Json::object();
  for (int i = 0; i < 1500; ++i) big["key_" + std::to_string(i)] = std::string(40, 'x');
  big["lang"] = "ru";
  box.write("data/settings.json", dump_indent1(big));
  test::TestApi api;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, loads{0};
  std::thread reader([&] {
    while (!done) {
      auto s = Settings::load();
      ++loads;
      if (!s->has("key_1499")) ++torn;
    }
  });
  for (int i = 0; i < 60; ++i) post_lang(api, i % 2 ? R"({"lang": "en"})" : R"({"lang": "zh"})");
  done = true;
  reader.join();
  EXPECT_GT(loads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  set_lang("ru");
}

TEST(PageRoute, TheSavedLanguageBringsTheInstalledTableIntoThePage) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "en"})");
  test::OfflineServices offline;
  test::Child child(test::program_path(), {"--headless", "--no-browser"},
                    {{"ORVN_DATA_DIR", box.data().string()}, {"PORT", "0"}, {"LANG", "ru_RU.UTF-8"}});
  auto port = child.ready_port();
  ASSERT_TRUE(port);
  auto r = raw_get(*port, "/");
  ASSERT_EQ(r.status, 200);
  auto table = read_file(std::filesystem::path(ORVN_SOURCE_DIR) / "static" / "i18n.json");
  ASSERT_TRUE(table);
  ASSERT_GT(table->size(), 1000u);
  const std::string script = "<head><script>window.__LANG=\"en\";window.__I18N=" + *table + ";</script>";
  EXPECT_NE(r.body.find(script), std::string::npos) << r.body.substr(0, 300);
}

}  // namespace
}  // namespace orv::server
