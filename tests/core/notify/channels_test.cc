// The notice channels against the simulated Bot API and relay, and their
// failures against scripted answers.
#include "core/notify/channels.h"

#include <gtest/gtest.h>

#include "core/data/data_dir.h"
#include "core/i18n/translate.h"
#include "core/net/urls.h"
#include "core/notify/relay.h"
#include "core/notify/telegram.h"
#include "core/notify/tg_relay_config.h"
#include "core/util/errors.h"
#include "fakes/fake_http.h"
#include "support/fake_desktop.h"
#include "support/messaging.h"
#include "support/python.h"

namespace orv::notify {
namespace {

const std::string kToken(sim::kSimBotToken);

class Channels : public ::testing::Test {
 protected:
  void SetUp() override { set_static_dir(std::filesystem::path(ORVN_SOURCE_DIR) / "static"); }
  void TearDown() override {
    set_static_dir({});
    set_relay_url(std::nullopt);
    set_lang("ru");
  }
  test::Messaging messaging;
  test::FakeDesktop desk;
  sim::Messenger& messenger = messaging.messenger();
};

TEST_F(Channels, EachNoticeTakesTheChannelsThatAreOnAndSetUp) {
  messenger.write_to_bot(kToken, 501, "Ann");
  messenger.link_code("linked-code", 601);
  struct Case {
    const char* what;
    Json settings;
    bool relay;
    size_t toasts;
    std::vector<std::string> via;  // deliveries, in order
  } cases[] = {
      {"all off",
       {{"notify_windows", false}, {"notify_telegram", false}, {"tg_token", kToken}, {"tg_chat_id", 501}},
       true,
       0,
       {}},
      {"nothing set up", Json::object(), true, 1, {}},
      {"own bot wins over the relay",
       {{"tg_token", kToken}, {"tg_chat_id", 501}, {"tg_link_code", "linked-code"}},
       true,
       1,
       {"bot"}},
      {"a token without a chat: the relay",
       {{"tg_token", kToken}, {"tg_link_code", "linked-code"}},
       true,
       1,
       {"relay"}},
      {"a code without a relay: no Telegram",
       {{"tg_token", kToken}, {"tg_link_code", "linked-code"}},
       false,
       1,
       {}},
      {"toast off", {{"notify_windows", false}, {"tg_link_code", "linked-code"}}, true, 0, {"relay"}},
  };
  size_t seen = 0, toasts = 0;
  for (const Case& c : cases) {
    set_relay_url(c.relay ? std::nullopt : std::optional<std::string>(""));
    Settings s(c.settings);
    EXPECT_EQ(send_all(s, "Заголовок", "Текст\nещё строка"), std::vector<std::string>{}) << c.what;
    auto got = messaging.delivered();
    std::vector<std::string> via;
    for (size_t i = seen; i < got.size(); ++i) via.push_back(got[i].via);
    EXPECT_EQ(via, c.via) << c.what;
    seen = got.size();
    EXPECT_EQ(desk.toasts().size() - toasts, c.toasts) << c.what;
    toasts = desk.toasts().size();
  }
  auto got = messaging.delivered();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].chat_id, 501);
  EXPECT_EQ(got[0].text, "Заголовок\n\nТекст\nещё строка");
  EXPECT_EQ(got[1].chat_id, 601);
  EXPECT_EQ(got[1].title, "Заголовок");
  EXPECT_EQ(got[1].text, "Текст\nещё строка");
  EXPECT_EQ(desk.toasts()[0].title, "Заголовок");
  EXPECT_EQ(desk.toasts()[0].message, "Текст\nещё строка");
}

TEST_F(Channels, AFailingChannelIsReportedAndTheOthersStillDeliver) {
  desk.toast_error = "нет службы уведомлений";
  Settings s(Json{{"tg_token", kToken}, {"tg_chat_id", 999}});  // the bot never heard from that chat
  EXPECT_EQ(send_all(s, "T", "x"), (std::vector<std::string>{toast_label() + ": нет службы уведомлений",
                                                             "Telegram: Bad Request: chat not found"}));

  desk.toast_error.reset();
  Settings unlinked(Json{{"tg_link_code", "never-linked"}});
  EXPECT_EQ(send_all(unlinked, "T", "x"),
            std::vector<std::string>{"Telegram: бот не подключён — отсканируй QR-код в Настройках"});
  EXPECT_EQ(desk.toasts().size(), 1u);
  EXPECT_TRUE(messaging.delivered().empty());
}

TEST_F(Channels, TheToastLeavesOutLinkLinesAndEveryChannelSpeaksTheUsersLanguage) {
  messenger.write_to_bot(kToken, 501, "Ann");
  Settings s(Json{{"tg_token", kToken}, {"tg_chat_id", 501}});
  set_lang("en");
  EXPECT_TRUE(send_all(s, "Orvane: проверка",
                       "Пример ссылки на Market.CSGO: https://market.csgo.com/en/?search=x\n"
                       "Пример ссылки на Steam: https://steamcommunity.com/market/listings/730/x")
                  .empty());
  ASSERT_EQ(desk.toasts().size(), 1u);
  EXPECT_EQ(desk.toasts()[0].title, "Orvane: test");
  EXPECT_EQ(desk.toasts()[0].message, "");
  ASSERT_EQ(messaging.delivered().size(), 1u);
  EXPECT_EQ(messaging.delivered()[0].text,
            "Orvane: test\n\nExample Market.CSGO link: https://market.csgo.com/en/?search=x\n"
            "Example Steam link: https://steamcommunity.com/market/listings/730/x");
  EXPECT_EQ(toast_message(" a\nhttps://x\n b \n"), "a\n b");
}

TEST_F(Channels, TheChatIsTheOneThatWroteLast) {
  const std::string other = "987654321:other-bot";
  struct Case {
    const char* what;
    std::function<void(const std::string& token)> writes;
    std::optional<long long> chat;
    std::string name;
  } cases[] = {
      {"nobody wrote", [](const std::string&) {}, std::nullopt, ""},
      {"two chats: the latest",
       [&](const std::string& t) {
         messenger.write_to_bot(t, 11, "Ann"), messenger.write_to_bot(t, 22, "Bob");
       },
       22, "Bob"},
      {"an edited message only",
       [&](const std::string& t) { messenger.write_to_bot(t, 33, "Cid", "", "hi", true); }, 33, "Cid"},
      {"no first name: the user name",
       [&](const std::string& t) { messenger.write_to_bot(t, 44, "", "dee"); }, 44, "dee"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string token = std::to_string(100 + n++) + ":bot-of-case";
    messenger.add_bot(token, "case_bot");
    c.writes(token);
    FoundChat found = telegram_find_chat(token);
    EXPECT_EQ(found.chat_id, c.chat) << c.what;
    EXPECT_EQ(found.name, c.name) << c.what;
    EXPECT_EQ(found.bot, "case_bot") << c.what;
  }
}

// Scripted Bot API answers: the failures the simulator does not make.
TEST(TelegramFailures, EachFailureHasItsMessageAndNoneHoldsTheToken) {
  test::FakeHttp http;
  ::setenv("ORVN_URL_TELEGRAM", http.url().c_str(), 1);
  const std::string token = "123:SECRET-token_x";
  struct Case {
    test::Answer answer;
    std::string message;
  } cases[] = {
      {{404, R"({"ok": false, "description": "Not Found"})"},
       "Telegram не принял токен бота. Проверь, что скопировал его целиком."},
      {{401, ""}, "Telegram не принял токен бота. Проверь, что скопировал его целиком."},
      {{500, R"({"description": "failed at /bot123:SECRET-token_x/getMe and /bot123%3ASECRET-token_x/"})"},
       "failed at /bot<token>/getMe and /bot<token>/"},
      {{502, "<html>bad gateway</html>"}, "Telegram ответил ошибкой 502"},
      {{200, R"({"ok": false, "description": "Conflict: token 123:SECRET-token_x"})"},
       "Conflict: token <token>"},
      {{200, R"({"ok": false})"}, "Telegram вернул ошибку"},
  };
  for (const Case& c : cases) {
    http.on("/bot" + token + "/getMe", c.answer);
    try {
      telegram_find_chat(token);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const NotifyError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // An answer that is not JSON: the parser's own error, without the token.
  http.on("/bot" + token + "/getMe", test::Answer{200, "123:SECRET-token_x"});
  try {
    telegram_find_chat(token);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
  }
  // A token that would change the address never leaves the program.
  int before = static_cast<int>(http.requests().size());
  for (const std::string bad : {"123:abc/../../x", "123:abc?x=1", "", "12 3:abc"}) {
    EXPECT_THROW(telegram_send(bad, 1, "x"), NotifyError) << bad;
  }
  EXPECT_EQ(static_cast<int>(http.requests().size()), before);

  // No connection.
  ::setenv("ORVN_URL_TELEGRAM", "http://127.0.0.1:1", 1);
  try {
    telegram_send(token, 5, "x");
    ADD_FAILURE();
  } catch (const NotifyError& e) {
    std::string m = e.what();
    EXPECT_EQ(m.rfind("Нет связи с Telegram: ", 0), 0u) << m;
    EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
  }
  ::unsetenv("ORVN_URL_TELEGRAM");
}

TEST(TelegramFailures, MessagesAreSentAsFormFieldsInOrder) {
  test::FakeHttp http;
  ::setenv("ORVN_URL_TELEGRAM", http.url().c_str(), 1);
  http.on("/bot1:a/sendMessage", test::Answer{200, R"({"ok": true, "result": {}})"});
  telegram_send("1:a", -100123, "Привет & пока\nссылка: https://x/?a=1");
  auto seen = http.requests();
  ASSERT_EQ(seen.size(), 1u);
  const test::SeenRequest& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("User-Agent"), "orvane/1.0");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  std::string expected = test::run_python(
      "import urllib.parse,sys\n"
      "sys.stdout.write(urllib.parse.urlencode([('chat_id','-100123'),('text','Привет & пока\\nссылка: "
      "https://x/?a=1'),"
      "('disable_web_page_preview','true')]))");
  EXPECT_EQ(r.body, expected);
  ::unsetenv("ORVN_URL_TELEGRAM");
}

TEST(RelayFailures, TheRelaysAnswersBecomeMessages) {
  test::FakeHttp http;
  set_relay_url(http.url());
  Settings s(Json{{"tg_link_code", "code-1"}});
  struct Case {
    test::Answer answer;
    std::string message;
  } cases[] = {
      {{403, R"({"linked": false, "ok": false})"}, "бот не подключён — отсканируй QR-код в Настройках"},
      {{502, "<html>down</html>"}, "сервер уведомлений ответил ошибкой 502"},
      {{200, R"({"linked": true, "ok": false, "error": "Telegram blocked the bot"})"},
       "Telegram blocked the bot"},
      {{200, R"({"linked": true, "ok": false, "error": ""})"}, "не отправилось"},
  };
  for (const Case& c : cases) {
    http.on("/notify", c.answer);
    try {
      relay_send(s, "Заголовок ✅", "Текст");
      ADD_FAILURE() << c.message;
    } catch (const NotifyError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The body: ASCII JSON as Python writes it by default.
  std::string sent = http.requests().back().body;
  EXPECT_EQ(sent,
            test::python_json_dumps(R"({"code": "code-1", "title": "Заголовок ✅", "text": "Текст"})", ""));
  http.on("/notify", test::Answer{200, R"({"linked": true, "ok": true})"});
  EXPECT_NO_THROW(relay_send(s, "a", "b"));

  // The status: the code percent-encoded; a relay that is down is the
  // caller's failure.
  Settings odd(Json{{"tg_link_code", "a b/c"}});
  http.on("/status", test::Answer{200, R"({"linked": 1})"});
  EXPECT_TRUE(relay_status(odd));
  EXPECT_EQ(http.requests().back().query, "code=a%20b%2Fc");
  set_relay_url("http://127.0.0.1:1");
  EXPECT_ANY_THROW(relay_status(odd));
  set_relay_url("");
  EXPECT_FALSE(relay_status(odd));
  EXPECT_FALSE(relay_ready());
  set_relay_url(std::nullopt);
}

TEST(RelayCode, ACodeIsMadeOnceAndKept) {
  Settings s;
  std::string code = relay_code(s);
  EXPECT_EQ(code.size(), 24u);
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(relay_code(s), code);
  EXPECT_EQ(s.tg_link_code(), code);
  EXPECT_EQ(relay_link(s), service_url("TELEGRAM_LINK") + "/" + bot_username() + "?start=" + code);
}

}  // namespace
}  // namespace orv::notify
