// What a service says is passed on without the secrets it was sent: a
// Telegram or relay answer that quotes the token or the link code, whole,
// half or percent-encoded, reaches the page with the secret cut.
#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "core/notify/tg_relay_config.h"
#include "core/util/strings.h"
#include "fakes/fake_http.h"
#include "support/env.h"
#include "support/raw_http.h"
#include "support/sandbox.h"
#include "support/test_api.h"

namespace orv::server {
namespace {

using test::Answer;

const std::string kToken = "918273645:AAsecretTgToken-Q7x_Lm";
const std::string kSecretHalf = "AAsecretTgToken-Q7x_Lm";

TEST(ServiceTexts, ATelegramErrorThatQuotesTheTokenReachesThePageWithoutIt) {
  test::Sandbox box;
  test::TestApi api;
  auto settings = std::make_shared<Settings>();
  api.app.settings.set(settings);
  api.app.loading.set_ready();
  test::FakeHttp telegram;
  auto old = test::get_env("ORVN_URL_TELEGRAM");
  test::set_env("ORVN_URL_TELEGRAM", telegram.url());
  const std::string forms[] = {
      kToken,
      url_encode(kToken),
      // Lower-case hex, as some services write it.
      "918273645%3aAAsecretTgToken-Q7x_Lm",
      // The secret half alone: the digits before the colon are the bot's
      // public id.
      kSecretHalf,
      // Escaped in the JSON text.
      "918273645\\u003aAAsecretTgToken\\u002dQ7x_Lm",
  };
  for (int status : {500, 400, 200}) {
    for (const std::string& form : forms) {
      std::string body = R"({"ok": false, "description": "Bad Request: token )" + form + R"("})";
      telegram.on("/bot" + kToken + "/getMe", Answer{status, body});
      auto r = test::raw_post(api.port(), "/api/telegram/connect", Json{{"token", kToken}}.dump());
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.body.find(kSecretHalf), std::string::npos) << status << " " << form << ": " << r.body;
      EXPECT_NE(r.body.find("Bad Request: token "), std::string::npos) << r.body;
    }
  }
  test::put_env("ORVN_URL_TELEGRAM", old);
}

}  // namespace
}  // namespace orv::server
