#include <gtest/gtest.h>

#include "core/prices/price_book.h"
#include "fakes/price_fakes.h"
#include "core/util/strings.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

class SettingsRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    book = std::make_shared<PriceBook>(Settings::load());
    api.app.prices.set(book);
    api.app.settings.set(book->settings);
    api.app.loading.set_ready();
  }
  Json post(const std::string& body) {
    auto r = test::raw_post(api.port(), "/api/settings", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return parse_json(r.body);
  }
  Json file() { return parse_json(box.read("data/settings.json")); }

  test::Sandbox box;
  test::PriceFakes fakes;
  std::shared_ptr<PriceBook> book;
  test::TestApi api;
};

TEST_F(SettingsRoute, AcceptedValuesAreStoredAndSavedTheRestRefused) {
  struct Case {
    const char* body;
    const char* key;
    Json want;  // null: absent
    int status = 200;  // 400: refused, naming the field; the stored value stays
  } cases[] = {
      {R"({"sell_mode": "bid"})", "sell_mode", "bid"},
      {R"({"sell_mode": "cheapest"})", "sell_mode", "bid", 400},
      {R"({"auto_hours": 5})", "auto_hours", Json(), 400},
      {R"({"auto_hours": 12})", "auto_hours", 12},
      {R"({"auto_min_roi": 7})", "auto_min_roi", 5.0},
      {R"({"auto_min_roi": -1})", "auto_min_roi", 0.0},
      {R"({"auto_min_roi": ""})", "auto_min_roi", 0.0},
      {R"({"auto_key": "best>best"})", "auto_key", Json(), 400},
      {R"({"auto_key": "order>steam", "auto_on": 1})", "auto_on", true},
      {R"({"fx_manual": "75,3"})", "fx_manual", 75.3},
      {R"({"fx_manual": "много"})", "fx_manual", Json(nullptr)},
      {R"({"fx_manual": 1000})", "fx_manual", Json(nullptr)},
      {R"({"fx_manual": 95.5})", "fx_manual", 95.5},
      {R"({"fx_mode": "lite"})", "fx_mode", "lite"},
      {R"({"fx_mode": "fancy"})", "fx_mode", "lite", 400},
      {R"({"currency": "USD"})", "currency", "USD"},
      {R"({"currency": "EUR"})", "currency", "USD", 400},
      {R"({"onboarded": "yes"})", "onboarded", true},
      {R"({"notify_telegram": 0})", "notify_telegram", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = test::raw_post(api.port(), "/api/settings", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    Json reply = parse_json(r.body);
    if (c.status == 200) {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_EQ(reply["errors"], Json::array());
    } else {
      EXPECT_NE(reply["error"].get<std::string>().find(std::string("«") + c.key + "»"), std::string::npos)
          << reply;
    }
    Json stored = file();
    if (c.want.is_null() && !std::string(c.body).starts_with(R"({"fx_manual")"))
      EXPECT_FALSE(stored.contains(c.key));
    else
      EXPECT_EQ(stored[c.key], c.want);
  }
}

TEST_F(SettingsRoute, DisconnectingTelegramKeepsTheRelayLink) {
  book->settings->update([&](SettingsValues& v) { v.tg_token = "123:abc"; });
  book->settings->update([&](SettingsValues& v) { v.tg_chat_id = 42; });
  book->settings->update([&](SettingsValues& v) { v.tg_name = "Trader"; });
  book->settings->update([&](SettingsValues& v) { v.tg_link_code = "link-code-kept"; });
  post(R"({"tg_disconnect": true})");
  Json stored = file();
  EXPECT_FALSE(stored.contains("tg_token"));
  EXPECT_FALSE(stored.contains("tg_chat_id"));
  EXPECT_FALSE(stored.contains("tg_name"));
  EXPECT_EQ(stored["tg_link_code"], "link-code-kept");
}

TEST_F(SettingsRoute, ASkinstrackKeyIsTestedAndARefusedOneIsTakenBack) {
  fakes.on_skinstrack(test::Answer{200, R"({"items": [)" + test::skinstrack_item("AK-47 | Redline (Field-Tested)", 9.5, 40, "9.1") + "]}"});
  Json first = post(R"({"skinstrack_key": "  good-key  "})");
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["steam_live_items"], 1);
  EXPECT_EQ(book->skinstrack_key(), "good-key");
  EXPECT_EQ(fakes.skinstrack_hits(), 1);
  // The same key again: the forced refresh fetches nothing within the hour.
  post(R"({"skinstrack_key": "good-key"})");
  EXPECT_EQ(fakes.skinstrack_hits(), 1);
  // Another key is fetched at once; refused, the old key comes back.
  fakes.on_skinstrack(test::Answer{401, "no"});
  Json refused = post(R"({"skinstrack_key": "bad-key"})");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["errors"], Json::array({"Skinstrack не принял ключ. Проверь его в «Настройках»."}));
  EXPECT_EQ(book->skinstrack_key(), "good-key");
  EXPECT_EQ(fakes.skinstrack_hits(), 2);
}

TEST_F(SettingsRoute, ThePageLogLineLandsInTheErrorLog) {
  std::string long_msg(2500, 'x');
  auto r = test::raw_post(api.port(), "/api/log", R"({"msg": "TypeError: )" + long_msg + "\"}");
  EXPECT_EQ(parse_json(r.body), parse_json(R"({"ok": true})"));
  test::raw_post(api.port(), "/api/log", R"({"msg": "Ошибка ★"})");
  test::raw_post(api.port(), "/api/log", "{}");
  // A line break or a carriage return in the text cannot forge a log line.
  test::raw_post(api.port(), "/api/log", R"({"msg": "a\n2026-01-01 00:00:00 forged\rb"})");
  std::string log = box.read("data/errors.log");
  auto lines = split(log, "\n");
  ASSERT_EQ(lines.size(), 5u);  // four lines and the end
  EXPECT_NE(lines[0].find(" Окно: TypeError: "), std::string::npos);
  EXPECT_EQ(lines[0].size(), std::string("2026-01-01 00:00:00 Окно: ").size() + 2000);
  EXPECT_EQ(lines[1].substr(20), "Окно: Ошибка ★");
  EXPECT_EQ(lines[2].substr(20), "Окно: ");
  EXPECT_EQ(lines[3].find('\r'), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("Окно: a"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("forged"), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace orv::server
