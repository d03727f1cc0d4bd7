#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "core/data/settings.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/prices/price_book.h"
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

// The store is opened before the server answers anything, so a choice made
// while the program still loads goes through it like any later one: the file
// keeps every other key, in the store's own form.
TEST(LangRoute, DuringStartUpTheChoiceGoesThroughTheStoreKeepingEveryOtherKey) {
  struct Case {
    const char* before;  // nullptr: no file, no data folder
    const char* lang;
    const char* after;  // as Python's json.dumps(..., indent=1, ensure_ascii=False) writes it
    bool set_aside;
  } cases[] = {
      {"\xEF\xBB\xBF{\n \"market_key\": \"k\",\n \"lang\": \"ru\",\n \"auto_seen\": [\"a\"],\n \"tg_name\": "
       "\"Вася\"\n}",
       "en", R"({"market_key": "k", "lang": "en", "auto_seen": ["a"], "tg_name": "Вася", "currency": "USD"})", false},
      {R"({"fx_manual": 95.5, "notify_windows": false})", "zh",
       R"({"fx_manual": 95.5, "notify_windows": false, "lang": "zh", "currency": "USD"})", false},
      {nullptr, "en", R"({"lang": "en", "currency": "USD"})", false},
      {"{damaged", "zh", R"({"lang": "zh", "currency": "USD"})", true},
      {"[1, 2]", "ru", R"({"lang": "ru", "currency": "RUB"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "no file");
    test::Sandbox box;
    if (c.before) box.write("data/settings.json", c.before);
    test::TestApi api;  // not ready, no price book
    int status = 0;
    Json reply = post_lang(api, std::string(R"({"lang": ")") + c.lang + "\"}", &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, Json({{"ok", true}, {"lang", c.lang}}));
    EXPECT_EQ(current_lang(), c.lang);
    EXPECT_EQ(box.read("data/settings.json"), test::python_json_dumps(c.after, "indent=1, ensure_ascii=False"));
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(box.data()))
      aside += e.path().filename().string().rfind("settings.json.damaged-", 0) == 0;
    EXPECT_EQ(aside, c.set_aside ? 1 : 0);
    EXPECT_EQ(api.app.loading.snapshot().warnings.size(), c.set_aside ? 1u : 0u);
  }
  set_lang("ru");
}

TEST(LangRoute, TheLanguageAndItsCurrencyAreSavedThroughTheStore) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"currency": "RUB", "market_key": "k"})");
  test::TestApi api;
  auto settings = open_settings(api.app);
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
  set_lang("ru");
}

// The price book is built on the store the entry opened, so its first save
// (here the Skinstrack key with its monthly count) carries the choice.
TEST(LangRoute, AChoiceMadeDuringStartUpSurvivesThePriceBooksFirstSave) {
  test::Sandbox box;
  box.write("data/settings.json", R"({"lang": "zh", "sell_mode": "bid"})");
  test::CatalogueFake catalogue;
  test::OfflineServices offline({"SKINS", "LOCALIZATION"});
  test::TestApi api;
  open_settings(api.app);
  EXPECT_EQ(post_lang(api, R"({"lang": "en"})")["lang"], "en");
  init_data(api.app, false);
  ASSERT_TRUE(api.app.loading.ready());
  auto book = api.app.prices.get();
  ASSERT_TRUE(book);
  EXPECT_EQ(book->settings, api.app.settings.get());
  book->set_skinstrack_key(std::string("key-1"));
  Json saved = parse_json(box.read("data/settings.json"));
  EXPECT_EQ(saved["lang"], "en");
  EXPECT_EQ(saved["sell_mode"], "bid");
  EXPECT_EQ(saved["skinstrack_key"], "key-1");
  EXPECT_EQ(saved_lang(*Settings::load()), "en");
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
