#include "core/notify/relay.h"

#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/notify/telegram.h"
#include "core/notify/tg_relay_config.h"
#include "core/util/errors.h"
#include "core/util/random.h"
#include "core/util/strings.h"

namespace orv::notify {

Json relay_call(std::string_view method, std::string_view path, const Json* body, std::string_view secret) {
  HttpRequest req;
  req.method = std::string(method);
  req.url = relay_url() + std::string(path);
  req.timeout = RELAY_TIMEOUT;
  req.keep_origin = true;
  req.headers.emplace_back("Content-Type", "application/json");
  req.headers.emplace_back("User-Agent", std::string(TG_USER_AGENT));
  if (body) req.body = dump_spaced_ascii(*body);
  HttpResponse res;
  try {
    res = http_send(req);
  } catch (const TransportError& e) {
    throw TransportError(without_token(e.what(), secret), e.timed_out());
  }
  return relay_answer(res.status, res.body, secret);
}

Json relay_answer(int status, std::string_view body, std::string_view secret) {
  if (status >= 200 && status <= 299) {
    try {
      return parse_json(body);
    } catch (const ParseError& e) {
      // The parser quotes what it read last: the request, if echoed.
      throw ParseError(without_token(e.what(), secret));
    }
  }
  if (auto parsed = try_parse_json(body)) return std::move(*parsed);
  throw NotifyError("сервер уведомлений ответил ошибкой " + std::to_string(status));
}

bool read_relay_linked(const Json& answer) { return truthy(field(answer, "linked")); }

void read_relay_sent(const Json& answer, std::string_view code) {
  if (!truthy(field(answer, "linked")))
    throw NotifyError("бот не подключён — отсканируй QR-код в Настройках");
  if (!truthy(field(answer, "ok"))) {
    const std::string* e = text_of(field(answer, "error"));
    throw NotifyError(e && !e->empty() ? without_token(*e, code) : "не отправилось");
  }
}

bool relay_ready() { return !relay_url().empty(); }

std::string relay_code(Settings& settings) {
  std::string code;
  settings.update([&](SettingsValues& v) {
    if (!v.tg_link_code->empty()) {
      code = *v.tg_link_code;
      return;
    }
    code = urlsafe_token(18);
    v.tg_link_code = code;
  });
  return code;
}

std::string relay_link(Settings& settings) {
  return service_url("TELEGRAM_LINK") + "/" + bot_username() + "?start=" + relay_code(settings);
}

bool relay_status(Settings& settings) {
  if (!relay_ready()) return false;
  const std::string code = relay_code(settings);
  return read_relay_linked(relay_call("GET", "/status?code=" + url_encode(code), nullptr, code));
}

void relay_send(Settings& settings, std::string_view title, std::string_view text) {
  const std::string code = relay_code(settings);
  Json body = record(3);
  put(body, "code", code);
  put(body, "title", std::string(title));
  put(body, "text", std::string(text));
  read_relay_sent(relay_call("POST", "/notify", &body, code), code);
}

}  // namespace orv::notify
