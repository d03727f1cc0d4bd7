#include "server/settings_routes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "core/data/data_dir.h"
#include "core/prices/key_test.h"
#include "core/prices/price_book.h"
#include "core/prices/service_registry.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv::server {

namespace {

// A keyed service's key from the settings page: set, tested with one real
// request, and taken back when the service refused it. A test that gets no
// answer (no connection, a time-out, a rate limit, an error status) keeps
// the new key and reports the message, unless the service takes the old key
// back on any failure. A key is text; null clears it; anything else is
// dropped.
void enter_key(PriceBook& book, const PriceService& service, const Json& body, Json& errors) {
  const Json* v = field(body, service.key_field());
  if (!v || (!v->is_null() && !v->is_string())) return;
  const std::string old = service.key(*book.settings);
  service.store_key(book, as_text(v));
  const std::string entered = service.key(*book.settings);
  if (entered.empty()) return;
  KeyTestResult test = service.test_key(book, entered == old);
  if (test.outcome == KeyTestOutcome::accepted) return;
  errors.push_back(test.message);
  if (test.outcome == KeyTestOutcome::refused || service.old_key_on_any_failure()) service.store_key(book, old);
}

JsonReply post_settings_now(PriceBook& book, const Json& body);

// A value the settings table would drop is refused, naming the field, before
// anything changes. A change whose save fails is taken back whole, and the
// reply names the folder that cannot be written.
JsonReply post_settings(App& app, const Request&, const Json& body) {
  auto book = app.prices.get();
  if (!book) throw AppError("Цены ещё не загружены");
  Settings& s = *book->settings;
  if (auto bad = s.refused_field(body)) {
    if (*bad == "auto_hours") throw RequestError("Поле «auto_hours» должно быть одним из: 1, 3, 6, 12, 24");
    throw RequestError("Значение поля «" + *bad + "» не подходит");
  }
  const Json before = s.snapshot();
  try {
    return post_settings_now(*book, body);
  } catch (const std::system_error&) {
    s.restore(before);
    throw RouteError(500, Settings::save_failed_text());
  }
}

JsonReply post_settings_now(PriceBook& b, const Json& body) {
  PriceBook* book = &b;
  Settings& s = *book->settings;
  Json errors = Json::array();

  // The keys tested before the plain settings are stored.
  const std::vector<const PriceService*> keyed = services_by_key_turn();
  for (const PriceService* k : keyed)
    if (k->key_turn() == 0) enter_key(*book, *k, body, errors);
  // The plain settings, each stored when its value is accepted (the
  // settings table says what is), saved once.
  bool changed = s.apply_sent(body);
  if (truthy(field(body, "tg_disconnect"))) {
    // The relay code and its link state stay.
    s.update([](SettingsValues& v) {
      v.tg_token.erase();
      v.tg_chat_id.erase();
      v.tg_bot.erase();
      v.tg_name.erase();
    });
    changed = true;
  }
  if (changed) s.save();

  // The other keys, each tested on entry.
  for (const PriceService* k : keyed)
    if (k->key_turn() != 0) enter_key(*book, *k, body, errors);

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
  // One line per message: line breaks and other control characters are
  // written escaped, so the page cannot forge lines of the log.
  msg = escape_control(msg);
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
