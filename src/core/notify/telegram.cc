#include "core/notify/telegram.h"

#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/util/errors.h"
#include "core/util/strings.h"

namespace orv::notify {

namespace {

constexpr std::string_view kTokenRefused =
    "Telegram не принял токен бота. Проверь, что скопировал его целиком.";

// Bot tokens are "<digits>:<letters, digits, _ and ->". Anything else would
// change the address the token is put into.
bool plausible_token(std::string_view token) {
  if (token.empty() || token.size() > 256) return false;
  for (char c : token) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string description(std::string_view body) {
  auto parsed = try_parse_json(body);
  if (!parsed) return "";
  const std::string* d = text_of(field(*parsed, "description"));
  return d ? *d : "";
}

}  // namespace

std::string without_token(std::string_view text, std::string_view token) {
  std::string out = cut_secret(text, token, "<token>");
  // A bot token is "<bot id>:<secret>"; the id is public, the secret half
  // alone is as good as the whole token.
  if (auto colon = token.find(':'); colon != std::string_view::npos && token.size() - colon > 8)
    out = cut_secret(out, token.substr(colon + 1), "<token>");
  return out;
}

std::string form_encode(const FormFields& fields) {
  std::string out;
  auto enc = [](std::string_view s) { return replace_all(url_encode(s, " "), " ", "+"); };
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += enc(k) + "=" + enc(v);
  }
  return out;
}

Json tg_call(std::string_view token, std::string_view method, const FormFields& params) {
  if (!plausible_token(token)) throw NotifyError(std::string(kTokenRefused));
  HttpRequest req;
  req.url = service_url("TELEGRAM") + "/bot" + std::string(token) + "/" + std::string(method);
  req.timeout = TG_TIMEOUT;
  req.keep_origin = true;
  req.headers.emplace_back("User-Agent", std::string(TG_USER_AGENT));
  if (!params.empty()) {
    req.method = "POST";
    req.body = form_encode(params);
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  }
  HttpResponse res;
  try {
    res = http_send(req);
  } catch (const TransportError& e) {
    std::string reason = without_token(e.what(), token);
    if (e.timed_out()) throw TransportError(reason, true);
    throw NotifyError("Нет связи с Telegram: " + reason);
  }
  return tg_answer(res.status, res.body, token);
}

Json tg_answer(int status, std::string_view body, std::string_view token) {
  if (status < 200 || status > 299) {
    if (status == 401 || status == 404) throw NotifyError(std::string(kTokenRefused));
    std::string d = description(body);
    throw NotifyError(d.empty() ? "Telegram ответил ошибкой " + std::to_string(status)
                                : without_token(d, token));
  }
  Json answer;
  try {
    answer = parse_json(body);
  } catch (const ParseError& e) {
    throw ParseError(without_token(e.what(), token));
  }
  if (!truthy(field(answer, "ok"))) {
    const std::string* d = text_of(field(answer, "description"));
    throw NotifyError(d && !d->empty() ? without_token(*d, token) : "Telegram вернул ошибку");
  }
  const Json* result = field(answer, "result");
  return result ? *result : Json();
}

FoundChat telegram_find_chat(std::string_view token) {
  Json me = tg_call(token, "getMe");
  Json updates = tg_call(token, "getUpdates", {{"limit", "50"}});
  return read_found_chat(me, updates);
}

FoundChat read_found_chat(const Json& me, const Json& updates) {
  FoundChat found;
  if (const std::string* u = text_of(field(me, "username"))) found.bot = *u;
  if (!updates.is_array()) return found;
  for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
    const Json* message = field(*it, "message");
    if (!message || !message->is_object()) message = field(*it, "edited_message");
    if (!message) continue;
    const Json* chat = field(*message, "chat");
    if (!chat) continue;
    auto id = as_int(field(*chat, "id"));
    if (!id || *id == 0) continue;
    found.chat_id = *id;
    const std::string* first = text_of(field(*chat, "first_name"));
    const std::string* user = text_of(field(*chat, "username"));
    found.name = first && !first->empty() ? *first : user ? *user : "";
    return found;
  }
  return found;
}

void telegram_send(std::string_view token, long long chat_id, std::string_view text) {
  tg_call(token, "sendMessage",
          {{"chat_id", std::to_string(chat_id)},
           {"text", std::string(text)},
           {"disable_web_page_preview", "true"}});
}

}  // namespace orv::notify
