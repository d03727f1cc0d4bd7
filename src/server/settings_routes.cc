#include "server/settings_routes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "core/data/data_dir.h"
#include "core/prices/key_test.h"
#include "core/prices/price_book.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv::server {

namespace {

// A keyed service's key from the settings page: set, tested with one real
// request, and taken back when the service refused it. A test that gets no
// answer (no connection, a time-out, a rate limit, an error status) keeps
// the new key and reports the message.
struct KeyedService {
  const char* field;
  std::string (PriceBook::*get)() const;
  void (PriceBook::*set)(const std::optional<std::string>&);
  // Runs the test; `same_key` when the key entered is the one held before.
  KeyTestResult (*test)(PriceBook&, bool same_key);
};

const std::vector<KeyedService>& keyed_services() {
  static const std::vector<KeyedService> services = {
      {"market_key", &PriceBook::market_key, &PriceBook::set_market_key,
       [](PriceBook& b, bool) { return test_market_key(b); }},
      {"csfloat_key", &PriceBook::csfloat_key, &PriceBook::set_csfloat_key,
       [](PriceBook& b, bool same_key) { return test_csfloat_key(b, same_key); }},
      {"cs2cap_key", &PriceBook::cs2cap_key, &PriceBook::set_cs2cap_key,
       [](PriceBook& b, bool) { return test_cs2cap_key(b); }},
  };
  return services;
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

  // 1. The Skinstrack key, tested at once; any failure brings the old key back.
  if (const Json* v = field(body, "skinstrack_key")) {
    std::string old = book->skinstrack_key();
    book->set_skinstrack_key(as_text(v));
    std::string now_key = book->skinstrack_key();
    if (!now_key.empty()) {
      // A new key must not be refused for the age of the old key's list.
      if (now_key != old) book->reset_steam_list_time();
      // Unlike the other keys, a Skinstrack key whose test fails in any way
      // (refused or no answer) gives way to the old one.
      KeyTestResult test = test_skinstrack_key(*book);
      if (test.outcome != KeyTestOutcome::accepted) {
        errors.push_back(test.message);
        book->set_skinstrack_key(old);
      }
    }
  }
  // 2-9. Plain settings, each stored when its value is accepted (the
  // settings table says what is), saved once.
  bool changed = s.apply_sent(body);
  if (truthy(field(body, "tg_disconnect"))) {
    // The relay code and its link state stay.
    for (const char* key : {"tg_token", "tg_chat_id", "tg_bot", "tg_name"}) s.erase(key);
    changed = true;
  }
  if (changed) s.save();

  // 10. The keyed services, each tested on entry.
  for (const KeyedService& k : keyed_services()) {
    const Json* v = field(body, k.field);
    // A key is text; null clears it; anything else is dropped.
    if (!v || (!v->is_null() && !v->is_string())) continue;
    std::string old = ((*book).*k.get)();
    ((*book).*k.set)(as_text(v));
    const std::string entered = ((*book).*k.get)();
    if (entered.empty()) continue;
    KeyTestResult test = k.test(*book, entered == old);
    if (test.outcome == KeyTestOutcome::accepted) continue;
    errors.push_back(test.message);
    if (test.outcome == KeyTestOutcome::refused) ((*book).*k.set)(old);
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
