#include "server/settings_routes.h"

#include <algorithm>
#include <cmath>

#include "core/data/data_dir.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv::server {

const std::pair<const char*, const char*> SCEN_NAMES[4] = {
    {"steam>steam", "Steam → Steam"},
    {"order>steam", "Автозакуп → Steam"},
    {"steam>market", "Steam → Market"},
    {"market>market", "Market → Market"},
};

namespace {

bool one_of(const Json* v, std::initializer_list<const char*> words) {
  if (!v || !v->is_string()) return false;
  for (const char* w : words)
    if (v->get_ref<const std::string&>() == w) return true;
  return false;
}

// The manual rate from the page: null or "" give null; "95,5" reads as 95.5;
// only 10 < rate < 1000 is kept.
Json manual_rate(const Json& v) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return Json();
  std::string text = v.is_string() ? v.get<std::string>() : dump_compact(v);
  auto x = as_number(Json(replace_all(text, ",", ".")));
  if (!x || !(*x > 10 && *x < 1000)) return Json();
  return *x;
}

JsonReply post_settings(App& app, const Request&, const Json& body) {
  auto book = app.prices.get();
  if (!book) throw AppError("Цены ещё не загружены");
  Settings& s = *book->settings;
  Json errors = Json::array();
  auto has = [&](const char* key) { return body.contains(key); };

  if (has("skinstrack_key")) {
    std::string old = book->skinstrack_key();
    const Json& v = body["skinstrack_key"];
    std::optional<std::string> key = v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
    book->set_skinstrack_key(key);
    std::string now_key = book->skinstrack_key();
    if (!now_key.empty()) {
      // A new key must not be refused for the age of the old key's list.
      if (now_key != old) book->reset_steam_list_time();
      try {
        book->refresh_skinstrack(true);
      } catch (const std::exception& e) {
        errors.push_back(e.what());
        book->set_skinstrack_key(old);
      }
    }
  }
  for (const char* key : {"notify_windows", "notify_telegram"}) {
    if (!has(key)) continue;
    s.set(key, truthy(body[key]));
    s.save();
  }
  if (has("tg_disconnect") && truthy(body["tg_disconnect"])) {
    for (const char* key : {"tg_token", "tg_chat_id", "tg_bot", "tg_name"}) s.erase(key);
    s.save();
  }
  if (has("sell_mode") && one_of(&body["sell_mode"], {"history", "bid", "ask"})) {
    s.set("sell_mode", body["sell_mode"]);
    s.save();
  }
  bool any_auto = false;
  for (auto it = body.begin(); it != body.end(); ++it) any_auto |= it.key().rfind("auto_", 0) == 0;
  if (has("auto_on")) s.set("auto_on", truthy(body["auto_on"]));
  if (has("auto_key")) {
    for (const auto& [key, name] : SCEN_NAMES)
      if (body["auto_key"].is_string() && body["auto_key"].get_ref<const std::string&>() == key) s.set("auto_key", key);
  }
  if (has("auto_hours")) {
    auto h = as_number(body["auto_hours"]);
    if (h && (*h == 1 || *h == 3 || *h == 6 || *h == 12 || *h == 24)) s.set("auto_hours", body["auto_hours"]);
  }
  if (has("auto_min_roi")) {
    const Json& v = body["auto_min_roi"];
    auto x = (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) ? std::optional<double>(0.0)
                                                                                            : as_number(v);
    if (x && std::isfinite(*x)) s.set("auto_min_roi", std::clamp(*x, 0.0, 5.0));
  }
  if (any_auto) s.save();
  if (has("onboarded")) {
    s.set("onboarded", truthy(body["onboarded"]));
    s.save();
  }
  if (has("fx_mode") && one_of(&body["fx_mode"], {"auto", "full", "lite"})) {
    s.set("fx_mode", body["fx_mode"]);
    s.save();
  }
  if (has("currency") && one_of(&body["currency"], {"RUB", "USD"})) {
    s.set("currency", body["currency"]);
    s.save();
  }
  if (has("fx_manual")) {
    s.set("fx_manual", manual_rate(body["fx_manual"]));
    s.save();
  }
  Json reply = record(3);
  put(reply, "ok", errors.empty());
  put(reply, "errors", errors);
  put(reply, "steam_live_items", book->steam_list()->size());
  return JsonReply{std::move(reply)};
}

// One line from the page into errors.log; a failed write is ignored.
JsonReply post_log(App&, const Request&, const Json& body) {
  const Json* m = field(body, "msg");
  std::string msg = !m || m->is_null() ? "" : m->is_string() ? m->get<std::string>() : dump_compact(*m);
  std::u32string cut = utf8_to_u32(msg);
  if (cut.size() > 2000) msg = u32_to_utf8(std::u32string_view(cut).substr(0, 2000));
  try {
    append_file(data_path("errors.log"),
                format_local_time(clock().now(), "%Y-%m-%d %H:%M:%S") + " Окно: " + msg + "\n");
  } catch (const std::exception&) {
  }
  return JsonReply{Json{{"ok", true}}};
}

}  // namespace

void add_settings_routes(Routes& routes) {
  routes.post("/api/settings", post_settings);
  routes.post("/api/log", post_log);
}

}  // namespace orv::server
