// Connecting the user's own bot, the relay link with its QR code and the
// test notice, against the simulated Bot API, link site and relay.
#include "server/notify_routes.h"

#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "core/notify/tg_relay_config.h"
#include "support/captured_stderr.h"
#include "support/fake_desktop.h"
#include "support/messaging.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

const std::string kToken(sim::kSimBotToken);

class NotifyRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<Settings>();
    api.app.settings.set(settings);
    api.app.loading.set_ready();
  }
  void TearDown() override { notify::set_relay_url(std::nullopt); }
  test::RawReply post(const std::string& path, const Json& body) {
    return test::raw_post(api.port(), path, body.dump());
  }
  Json saved() { return parse_json(box.read("data/settings.json")); }
  Json status_notify() { return parse_json(test::raw_get(api.port(), "/api/status").body)["notify"]; }

  test::Sandbox box;
  test::Messaging messaging;
  test::FakeDesktop desk;
  test::TestApi api;
  std::shared_ptr<Settings> settings;
  sim::Messenger& messenger = messaging.messenger();
};

TEST_F(NotifyRoutes, ConnectingTheOwnBotWaitsForTheUsersFirstMessage) {
  test::CapturedStderr log;
  auto none = post("/api/telegram/connect", Json::object());
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(parse_json(none.body), Json({{"error", "Вставь токен бота"}}));
  auto wrong = post("/api/telegram/connect", {{"token", "42:not-a-bot"}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(parse_json(wrong.body)["error"],
            "Telegram не принял токен бота. Проверь, что скопировал его целиком.");
  EXPECT_FALSE(settings->has("tg_token"));

  // Nobody has written to the bot yet: the token is kept for the next try.
  auto first = post("/api/telegram/connect", {{"token", "  " + kToken + "\n"}});
  EXPECT_EQ(parse_json(first.body), Json({{"ok", false}, {"need_start", true}, {"bot", "orvane_sim_bot"}}));
  EXPECT_EQ(saved()["tg_token"], kToken);
  EXPECT_EQ(saved()["tg_bot"], "orvane_sim_bot");
  EXPECT_EQ(status_notify()["tg_own"], false);

  messenger.write_to_bot(kToken, 501, "Ann");
  auto second = post("/api/telegram/connect", Json::object());
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(parse_json(second.body), Json({{"ok", true}, {"bot", "orvane_sim_bot"}, {"name", "Ann"}}));
  EXPECT_EQ(saved()["tg_chat_id"], 501);
  EXPECT_EQ(saved()["tg_name"], "Ann");
  ASSERT_EQ(messaging.delivered().size(), 1u);
  EXPECT_EQ(messaging.delivered()[0].text, TG_WELCOME);
  EXPECT_EQ(messaging.delivered()[0].chat_id, 501);
  Json n = status_notify();
  EXPECT_EQ(n["tg_own"], true);
  EXPECT_EQ(n["tg_connected"], true);
  EXPECT_EQ(n["tg_bot"], "orvane_sim_bot");
  EXPECT_EQ(n["tg_name"], "Ann");
  // The token never leaves in a reply or a log line.
  for (const std::string& text : {none.body, wrong.body, first.body, second.body, log.text()})
    EXPECT_EQ(text.find("sim-bot-token"), std::string::npos) << text;
}

TEST_F(NotifyRoutes, AWelcomeThatCannotBeSentIsTheUsersErrorButTheConnectionStays) {
  messenger.write_to_bot(kToken, 502, "", "bob");
  messenger.block_chat(kToken, 502);
  auto r = post("/api/telegram/connect", {{"token", kToken}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(parse_json(r.body), Json({{"error", "Forbidden: bot was blocked by the user"}}));
  EXPECT_EQ(saved()["tg_chat_id"], 502);
  EXPECT_EQ(saved()["tg_name"], "bob");
}

TEST_F(NotifyRoutes, TheTestNoticeGoesThroughEveryChannelAndSaysWhichFailed) {
  messenger.write_to_bot(kToken, 501, "Ann");
  settings->update([&](SettingsValues& v) { v.tg_token = kToken; });
  settings->update([&](SettingsValues& v) { v.tg_chat_id = 501; });
  auto ok = post("/api/notify/test", Json::object());
  EXPECT_EQ(parse_json(ok.body), Json({{"ok", true}, {"errors", Json::array()}}));
  ASSERT_EQ(messaging.delivered().size(), 1u);
  EXPECT_EQ(messaging.delivered()[0].text,
            "Orvane: проверка\n\nТак будет выглядеть уведомление, когда скин можно продавать.\n\n"
            "Пример ссылки на Market.CSGO: "
            "https://market.csgo.com/ru/?search=AK-47%20%7C%20Redline%20%28Field-Tested%29\n"
            "Пример ссылки на Steam: "
            "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29");
  ASSERT_EQ(desk.toasts().size(), 1u);
  EXPECT_EQ(desk.toasts()[0].message, "Так будет выглядеть уведомление, когда скин можно продавать.");

  desk.toast_error = "нет службы";
  messenger.block_chat(kToken, 501);
  auto failed = post("/api/notify/test", Json::object());
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(
      parse_json(failed.body),
      Json({{"ok", false},
            {"errors",
             {notify::toast_label() + ": нет службы", "Telegram: Forbidden: bot was blocked by the user"}}}));
}

TEST_F(NotifyRoutes, TheRelayLinkIsMadeOnceAndReportsWhetherItIsLinked) {
  Json first = parse_json(test::raw_get(api.port(), "/api/tg_link").body);
  EXPECT_EQ(first["ready"], true);
  EXPECT_EQ(first["linked"], false);
  EXPECT_EQ(first["error"], Json());
  std::string url = first["url"];
  std::string code = saved()["tg_link_code"];
  EXPECT_EQ(code.size(), 24u);
  EXPECT_EQ(url, messaging.sim->base_url("telegram_link") + "/" + notify::bot_username() + "?start=" + code);
  EXPECT_EQ(first["svg"].get<std::string>().rfind("<svg ", 0), 0u);
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/tg_link").body)["url"], url);

  // The user opens the deep link: the relay knows the code from then on.
  messenger.relay_bot = notify::bot_username();
  EXPECT_NO_THROW(http_get(url));
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/tg_link").body)["linked"], true);
  EXPECT_EQ(saved()["tg_relay_linked"], true);
  EXPECT_EQ(status_notify()["tg_connected"], true);
  EXPECT_EQ(status_notify()["tg_own"], false);
  // Notices now go through the relay.
  EXPECT_EQ(parse_json(post("/api/notify/test", Json::object()).body)["ok"], true);
  ASSERT_EQ(messaging.delivered().size(), 1u);
  EXPECT_EQ(messaging.delivered()[0].via, "relay");
  EXPECT_EQ(messaging.delivered()[0].title, "Orvane: проверка");

  messenger.unlink_code(code);
  EXPECT_EQ(parse_json(test::raw_get(api.port(), "/api/tg_link").body)["linked"], false);
  EXPECT_EQ(saved()["tg_relay_linked"], false);

  // The relay cannot be reached: its failure in `error`, the link still there.
  messaging.sim->set_fault("relay", sim::parse_fault_spec("drop"));
  Json down = parse_json(test::raw_get(api.port(), "/api/tg_link").body);
  EXPECT_EQ(down["linked"], Json());
  EXPECT_TRUE(down["error"].is_string() && !down["error"].get<std::string>().empty()) << down;
  EXPECT_EQ(down["url"], url);
}

TEST_F(NotifyRoutes, WithoutARelayTheLinkAndItsCodeAreStillShown) {
  notify::set_relay_url("");
  Json r = parse_json(test::raw_get(api.port(), "/api/tg_link").body);
  EXPECT_EQ(r["ready"], false);
  EXPECT_EQ(r["linked"], Json());
  EXPECT_EQ(r["error"], Json());
  EXPECT_NE(r["url"].get<std::string>().find("?start="), std::string::npos);
  EXPECT_EQ(r["svg"].get<std::string>().rfind("<svg ", 0), 0u);
  EXPECT_EQ(messaging.sim->hits("relay"), 0);
}

}  // namespace
}  // namespace orv::server
