// The user's own Telegram bot: finding the chat of the user who wrote to it,
// and sending messages there, over the Telegram Bot API (service TELEGRAM,
// method addresses "{base}/bot{token}/{method}").
//
// Every call carries the User-Agent "orvane/1.0" and ends within 20 s.
// Failures are NotifyError with the user's message:
//   401 or 404                 "Telegram не принял токен бота. Проверь, что скопировал его целиком."
//   any other error status     the answer's `description`, else "Telegram ответил ошибкой {code}"
//   no connection              "Нет связи с Telegram: {reason}"
//   `ok` not true              the answer's `description`, else "Telegram вернул ошибку"
// A time-out, or an answer that is not JSON, passes the transport's or the
// parser's own error. The token is a secret: no message, error or log line
// that leaves these functions holds it (an error text that echoes the
// address has it cut out). A token with characters no bot token has (it
// would change the address) is refused with the token message before any
// request.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace orv::notify {

inline constexpr double TG_TIMEOUT = 20;
inline constexpr std::string_view TG_USER_AGENT = "orvane/1.0";

using FormFields = std::vector<std::pair<std::string, std::string>>;

// `_tg`: one Bot API call, a GET without parameters or a POST of the
// parameters form-encoded in the order given. Returns the answer's `result`.
Json tg_call(std::string_view token, std::string_view method, const FormFields& params = {});

struct FoundChat {
  std::optional<long long> chat_id;  // none: nobody has written to the bot yet
  std::string name;                  // first name, else user name, else ""
  std::string bot;                   // the bot's user name
};

// getMe, then getUpdates (limit 50): the chat of the latest update that has
// one (its message, or its edited message).
FoundChat telegram_find_chat(std::string_view token);

// --- reading the answers (pure: no request, no log) ---

// The `result` of a Bot API answer of HTTP status `status` with body `body`,
// or the NotifyError / ParseError that tg_call throws for it (the messages
// above), with the token cut out of every text taken from the answer.
Json tg_answer(int status, std::string_view body, std::string_view token);

// The chat found in the results of getMe (`me`) and getUpdates (`updates`):
// the bot's user name, and the latest update with a message (else an
// edited message) whose chat has an id other than 0. Any shape reads.
FoundChat read_found_chat(const Json& me, const Json& updates);

// sendMessage as plain text, without link previews.
void telegram_send(std::string_view token, long long chat_id, std::string_view text);

// The text with every occurrence of the token replaced by "<token>".
std::string without_token(std::string_view text, std::string_view token);

// form encoding (application/x-www-form-urlencoded, UTF-8): blanks as "+".
std::string form_encode(const FormFields& fields);

}  // namespace orv::notify
