// A change whose save fails leaves the program as it was, and the reply
// names the folder that cannot be written; a value the settings would drop
// is refused with the field's name instead of an "ok".
#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/prices/price_book.h"
#include "core/util/fs.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

using test::raw_get;
using test::raw_post;

class SettingsChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    set_lang("ru");
    book = std::make_shared<PriceBook>(Settings::load());
    api.app.settings.set(book->settings);
    api.app.prices.set(book);
    api.app.loading.set_ready();
  }
  void TearDown() override { set_lang("ru"); }
  Json status() { return parse_json(raw_get(api.port(), "/api/status").body); }

  test::Sandbox box;
  test::TestApi api;
  std::shared_ptr<PriceBook> book;
};

TEST_F(SettingsChanges, AChangeWhoseSaveFailsLeavesTheStateAsItWas) {
  // A folder where the file belongs makes every save fail, as a read-only
  // data folder does.
  std::filesystem::create_directories(box.data() / "settings.json" / "x");
  const std::string folder = path_utf8(data_dir());
  struct Case {
    const char* path;
    Json body;
  } cases[] = {
      {"/api/lang", Json{{"lang", "en"}}},
      {"/api/settings", Json{{"csfloat_key", "cf-new"}}},
      {"/api/settings", Json{{"market_key", "mk-new"}}},
      {"/api/settings", Json{{"skinstrack_key", "sk-new"}}},
      {"/api/settings", Json{{"sell_mode", "bid"}, {"auto_on", true}}},
  };
  const Json before = book->settings->snapshot();
  for (const auto& c : cases) {
    auto r = raw_post(api.port(), c.path, c.body.dump());
    EXPECT_EQ(r.status, 500) << c.body;
    EXPECT_EQ(parse_json(r.body)["error"], "Настройки не сохранились: в папку «" + folder + "» нельзя записать")
        << r.body;
  }
  EXPECT_EQ(current_lang(), "ru");
  EXPECT_EQ(book->settings->snapshot(), before);
  Json s = status();
  EXPECT_EQ(s["lang"], "ru");
  EXPECT_EQ(s["keys"]["csfloat"], false);
  EXPECT_EQ(s["keys"]["market"], false);
  EXPECT_EQ(book->skinstrack_key(), "");
  EXPECT_EQ(book->settings->sell_mode(), "history");
}

TEST_F(SettingsChanges, AValueTheSettingsWouldDropIsRefusedNamingTheField) {
  struct Case {
    Json body;
    std::string error;
  } cases[] = {
      {Json{{"auto_hours", "abc"}}, "Поле «auto_hours» должно быть одним из: 1, 3, 6, 12, 24"},
      {Json{{"auto_hours", 5}}, "Поле «auto_hours» должно быть одним из: 1, 3, 6, 12, 24"},
      {Json{{"sell_mode", "cheapest"}}, "Значение поля «sell_mode» не подходит"},
      {Json{{"auto_key", "x>y"}}, "Значение поля «auto_key» не подходит"},
      // Refused whole: the good field beside the bad one is not stored either.
      {Json{{"auto_on", true}, {"auto_min_roi", "lots"}}, "Значение поля «auto_min_roi» не подходит"},
  };
  for (const auto& c : cases) {
    auto r = raw_post(api.port(), "/api/settings", c.body.dump());
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(parse_json(r.body)["error"], c.error) << c.body;
  }
  EXPECT_FALSE(std::filesystem::exists(box.data() / "settings.json"));
  EXPECT_EQ(book->settings->snapshot(), Json::object());
  // What the settings take is still taken.
  auto r = raw_post(api.port(), "/api/settings", Json{{"auto_hours", 12}, {"auto_min_roi", ""}}.dump());
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(book->settings->auto_hours(), 12);
}

}  // namespace
}  // namespace orv::server
