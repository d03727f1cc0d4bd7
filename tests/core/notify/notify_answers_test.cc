// The relay's answers read without a request: the link code the call
// carried never comes back in an error text, whether the relay echoes it in
// its own error or in an answer cut off in the middle.
#include <gtest/gtest.h>

#include "core/notify/relay.h"
#include "core/util/errors.h"

namespace orv::notify {
namespace {

const std::string kCode = "rlCode-secret_0123456789";

TEST(RelayAnswers, TheLinkCodeNeverComesBackInAnError) {
  struct Case {
    int status;
    std::string body;
    std::string message;  // "" for a parse error, checked for the code only
  } cases[] = {
      {200, R"({"linked": true, "ok": false, "error": "unknown code )" + kCode + R"("})",
       "unknown code <token>"},
      {200, R"({"linked": true, "ok": false, "error": "code=rlCode-secret_0123456789&x"})", "code=<token>&x"},
      {200, R"({"linked": true, "ok": true, "echo": "GET /status?code=)" + kCode, ""},
      {500, "GET /status?code=" + kCode, "сервер уведомлений ответил ошибкой 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      read_relay_sent(relay_answer(c.status, c.body, kCode), kCode);
      ADD_FAILURE() << "no failure";
    } catch (const AppError& e) {
      std::string m = e.what();
      EXPECT_EQ(m.find(kCode), std::string::npos) << m;
      if (c.message.empty()) {
        EXPECT_NE(dynamic_cast<const ParseError*>(&e), nullptr) << m;
      } else {
        EXPECT_EQ(m, c.message);
      }
    }
  }
  // A delivered notice and the status read as before.
  EXPECT_NO_THROW(read_relay_sent(relay_answer(200, R"({"linked": 1, "ok": true})", kCode), kCode));
  EXPECT_TRUE(read_relay_linked(relay_answer(403, R"({"linked": "yes"})", kCode)));
  EXPECT_FALSE(read_relay_linked(relay_answer(200, "[]", kCode)));
}

}  // namespace
}  // namespace orv::notify
