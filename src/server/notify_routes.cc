#include "server/notify_routes.h"

#include "core/i18n/lang.h"
#include "core/net/market_links.h"
#include "core/notify/channels.h"
#include "core/notify/qr_svg.h"
#include "core/notify/relay.h"
#include "core/notify/telegram.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/util/strings.h"

namespace orv::server {

namespace {

Settings& settings_of(App& app) {
  auto s = app.settings.get();
  if (!s) throw AppError("Настройки ещё не загружены");
  return *s;
}

JsonReply connect_telegram(App& app, const Request&, const Json& body) {
  Settings& s = settings_of(app);
  std::string token = trim(text_field(body, "token", ""));
  if (token.empty()) token = trim(s.tg_token());
  if (token.empty()) throw RouteError(400, "Вставь токен бота");

  notify::FoundChat found = notify::telegram_find_chat(token);
  s.update([&](SettingsValues& v) {
    v.tg_token = token;
    v.tg_bot = found.bot;
    if (found.chat_id) {
      v.tg_chat_id = *found.chat_id;
      v.tg_name = found.name;
    }
  });
  s.save();
  if (!found.chat_id) return JsonReply{Json{{"ok", false}, {"need_start", true}, {"bot", found.bot}}};
  // The connection is stored; a welcome that cannot be sent is still the
  // user's to see.
  try {
    notify::telegram_send(token, *found.chat_id, TG_WELCOME);
  } catch (const std::exception& e) {
    throw RouteError(400, e.what());
  }
  return JsonReply{Json{{"ok", true}, {"bot", found.bot}, {"name", found.name}}};
}

JsonReply test_notice(App& app, const Request&, const Json&) {
  MarketLinks links = market_links(SAMPLE_MARKET_NAME, current_lang());
  std::string text =
      "Так будет выглядеть уведомление, когда скин можно продавать.\n\nПример ссылки на Market.CSGO: " +
      links.market + "\nПример ссылки на Steam: " + links.steam;
  auto errors = notify::send_all(settings_of(app), "Orvane: проверка", text);
  Json list = Json::array();
  for (auto& e : errors) list.push_back(std::move(e));
  return JsonReply{Json{{"ok", list.empty()}, {"errors", std::move(list)}}};
}

JsonReply relay_link(App& app, const Request&) {
  Settings& s = settings_of(app);
  bool had_code = !s.tg_link_code().empty();
  std::string url = notify::relay_link(s);
  if (!had_code) s.save();
  Json reply = record(5);
  put(reply, "ready", notify::relay_ready());
  put(reply, "url", url);
  put(reply, "svg", notify::qr_svg(url, 2));
  Json linked, error;
  if (notify::relay_ready()) {
    try {
      bool now = notify::relay_status(s);
      linked = now;
      if (now != s.tg_relay_linked()) {
        s.update([now](SettingsValues& v) { v.tg_relay_linked = now; });
        s.save();
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  put(reply, "linked", std::move(linked));
  put(reply, "error", std::move(error));
  return JsonReply{std::move(reply)};
}

}  // namespace

void add_notify_routes(Routes& routes) {
  routes.post("/api/telegram/connect", connect_telegram);
  routes.post("/api/notify/test", test_notice);
  routes.get("/api/tg_link", relay_link);
}

}  // namespace orv::server
