// The maker's notification relay: for users without a bot of their own. The
// user scans a QR code that opens the relay's bot with this installation's
// private link code; the program then sends notices to the relay by that
// code.
//
// Wire format (JSON over HTTP below relay_url()):
//   GET  /status?code={code}            -> {"linked": bool}
//   POST /notify {code, title, text}    -> {"linked", "ok", "error"}
// Bodies are ASCII JSON with ", " and ": ", User-Agent "orvane/1.0", 20 s.
//
// Thread safety: every function may be called from any thread; the link
// code is created at most once even when two threads ask at the same time.
#pragma once

#include <string>
#include <string_view>

#include "core/data/settings.h"
#include "core/util/json.h"

namespace orv::notify {

inline constexpr double RELAY_TIMEOUT = 20;

// `_relay`: one call. An error status whose body is JSON returns that body
// like an answer; otherwise NotifyError "сервер уведомлений ответил ошибкой
// {code}". Connection failures and time-outs pass with the transport's own
// message. `secret` (the link code the call carries) is cut from every
// error text.
Json relay_call(std::string_view method, std::string_view path, const Json* body = nullptr,
                std::string_view secret = {});

// True when the relay's address is not empty.
bool relay_ready();
// The link code `tg_link_code`: when missing, a new URL-safe random token of
// 18 bytes (24 characters) is put into the map. The map is not saved.
std::string relay_code(Settings& settings);
// The deep link that opens the relay bot with the code:
// {TELEGRAM_LINK}/{bot}?start={code}.
std::string relay_link(Settings& settings);
// Whether the relay reports the code as linked; false without a relay.
bool relay_status(Settings& settings);
// Sends a notice through the relay. NotifyError "бот не подключён —
// отсканируй QR-код в Настройках" when the relay does not know the code as
// linked; the relay's `error`, else "не отправилось", when it did not deliver.
void relay_send(Settings& settings, std::string_view title, std::string_view text);

// --- reading the answers (pure: no request, no log) ---

// The answer of a relay call of HTTP status `status` with body `body`, as
// relay_call returns it or the error it throws (ParseError for a 2xx body
// that is not JSON), `secret` cut from the error's text.
Json relay_answer(int status, std::string_view body, std::string_view secret = {});
// Whether a status answer reports the code as linked (`linked` true-like).
bool read_relay_linked(const Json& answer);
// Nothing for a notify answer that says delivered; else the NotifyError of
// relay_send, the link code `code` cut from the relay's own error text.
void read_relay_sent(const Json& answer, std::string_view code = {});

}  // namespace orv::notify
