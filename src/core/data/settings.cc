#include "core/data/settings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/data/data_dir.h"
#include "core/data/scenarios.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"

namespace orv {

namespace {

using Reader = std::function<std::optional<Json>(const Json&)>;

// --- how stored values are read ---

std::optional<Json> as_flag(const Json& v) { return Json(truthy(v)); }

Reader one_of(std::vector<std::string> words) {
  return [words = std::move(words)](const Json& v) -> std::optional<Json> {
    const std::string* s = text_of(&v);
    if (s && std::find(words.begin(), words.end(), *s) != words.end()) return v;
    return std::nullopt;
  };
}

std::optional<Json> trimmed_text(const Json& v) {
  const std::string* s = text_of(&v);
  if (!s) return std::nullopt;
  return Json(trim(*s));
}

std::optional<Json> some_text(const Json& v) {
  const std::string* s = text_of(&v);
  if (!s || s->empty()) return std::nullopt;
  return v;
}

std::optional<Json> a_number(const Json& v) {
  auto x = as_number(v);
  if (!x) return std::nullopt;
  return Json(*x);
}

// "Set" means present and not zero: a stored 0 reads as the default.
std::optional<Json> nonzero_number(const Json& v) {
  auto x = as_number(v);
  if (!x || *x == 0.0) return std::nullopt;
  return Json(*x);
}

std::optional<Json> positive_number(const Json& v) {
  auto x = as_number(v);
  if (!x || *x <= 0.0) return std::nullopt;
  return Json(*x);
}

std::optional<Json> whole_number(const Json& v) {
  if (v.is_boolean()) return std::nullopt;
  auto x = as_int(v);
  if (!x) return std::nullopt;
  return Json(*x);
}

std::optional<Json> an_object(const Json& v) { return v.is_object() ? std::optional<Json>(v) : std::nullopt; }

std::optional<Json> texts(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  Json out = Json::array();
  for (const Json& e : v)
    if (e.is_string()) out.push_back(e);
  return out;
}

// --- what the settings route accepts ---

std::optional<Json> blank_or_null(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ? std::optional<Json>(Json())
                                                                                  : std::nullopt;
}

// 1, 3, 6, 12 or 24 hours, stored as a whole number.
std::optional<Json> accept_hours(const Json& v) {
  auto h = as_number(v);
  if (!h) return std::nullopt;
  for (int allowed : {1, 3, 6, 12, 24})
    if (*h == allowed) return Json(allowed);
  return std::nullopt;
}

// The smallest return to announce: 0 when empty, clamped to 0 to 5.
std::optional<Json> accept_min_roi(const Json& v) {
  if (blank_or_null(v)) return Json(0.0);
  auto x = as_number(v);
  if (!x) return std::nullopt;
  return Json(std::clamp(*x, 0.0, 5.0));
}

// The manual rate: empty gives none; "95,5" reads as 95.5; only a rate
// between 10 and 1000 (both excluded) is kept, anything else is none.
std::optional<Json> accept_manual_rate(const Json& v) {
  if (blank_or_null(v)) return Json();
  std::string text = v.is_string() ? v.get<std::string>() : dump_compact(v);
  auto x = numeric_text(replace_all(text, ",", "."));
  if (!x || !(*x > 10 && *x < 1000)) return Json();
  return Json(*x);
}


std::vector<SettingsField> build_fields() {
  Reader modes = one_of({"auto", "full", "lite"});
  Reader sell = one_of({"history", "bid", "ask"});
  Reader money = one_of({"RUB", "USD"});
  std::vector<std::string> scenarios;
  for (const auto& [key, name] : SCEN_NAMES) scenarios.emplace_back(key);
  Reader scenario = one_of(scenarios);
  return {
      {"lang", Json(), one_of({"ru", "en", "zh"}), {}},
      {"currency", Json(), money, money},
      {"fx_mode", "auto", modes, modes},
      {"fx_manual", Json(), nonzero_number, accept_manual_rate},
      {"sell_mode", "history", sell, sell},
      {"onboarded", false, as_flag, as_flag},
      {"skinstrack_key", "", trimmed_text, {}},
      {"skinstrack_usage", Json::object(), an_object, {}},
      {"cs2cap_key", "", trimmed_text, {}},
      {"quota_remaining", Json(), whole_number, {}},
      {"quota_limit", Json(), whole_number, {}},
      {"quota_reset", Json(), whole_number, {}},
      {"quota_tier", Json(), some_text, {}},
      {"market_key", "", trimmed_text, {}},
      {"csfloat_key", "", trimmed_text, {}},
      {"notify_windows", true, as_flag, as_flag},
      {"notify_telegram", true, as_flag, as_flag},
      {"tg_token", Json(), some_text, {}},
      {"tg_chat_id", Json(), whole_number, {}},
      {"tg_bot", Json(), some_text, {}},
      {"tg_name", Json(), some_text, {}},
      {"tg_link_code", Json(), some_text, {}},
      {"tg_relay_linked", false, as_flag, {}},
      {"auto_on", false, as_flag, as_flag},
      {"auto_key", "order>steam", scenario, scenario},
      {"auto_hours", 6, positive_number, accept_hours},
      {"auto_min_roi", 0.1, nonzero_number, accept_min_roi},
      {"auto_last", 0, a_number, {}},
      {"auto_seen", Json::array(), texts, {}},
  };
}

}  // namespace

std::span<const SettingsField> settings_fields() {
  static const std::vector<SettingsField> fields = build_fields();
  return fields;
}

const SettingsField* settings_field(std::string_view key) {
  for (const SettingsField& f : settings_fields())
    if (f.key == key) return &f;
  return nullptr;
}

Settings::Settings(Json map) : map_(map.is_object() ? std::move(map) : Json::object()) {}

std::shared_ptr<Settings> Settings::load(bool set_aside) {
  auto path = data_path("settings.json");
  auto bytes = read_file(path);
  if (!bytes) return std::make_shared<Settings>();
  // A leading byte-order mark (some editors add one) is read past.
  std::string_view text = strip_bom(*bytes);
  std::optional<Json> parsed;
  if (valid_utf8(text)) parsed = try_parse_json(text);
  if (parsed && parsed->is_object()) return std::make_shared<Settings>(std::move(*parsed));
  auto store = std::make_shared<Settings>();
  if (!set_aside) return store;
  auto aside = set_aside_damaged(path, "settings");
  // The set-aside copy may still hold the keys.
  if (aside) restrict_to_owner(*aside);
  store->damage_note_ = "Файл настроек повреждён, программа начала с настроек по умолчанию" +
                        (aside ? " (старый файл сохранён как " + aside->filename().string() + ")" : std::string());
  return store;
}

Json Settings::value(std::string_view key) const {
  const SettingsField* f = settings_field(key);
  if (!f) return get(key);
  if (!has(key)) return f->fallback;
  auto read = f->read(get(key));
  return read ? std::move(*read) : f->fallback;
}

Json Settings::get(std::string_view key) const {
  MutexLock g(mu_);
  auto it = map_.find(key);
  return it == map_.end() ? Json() : *it;
}

bool Settings::has(std::string_view key) const {
  MutexLock g(mu_);
  return map_.contains(key);
}

void Settings::set(std::string_view key, Json value) {
  MutexLock g(mu_);
  map_[std::string(key)] = std::move(value);
}

void Settings::erase(std::string_view key) {
  MutexLock g(mu_);
  map_.erase(std::string(key));
}

void Settings::update(const std::function<void(Json&)>& f) {
  MutexLock g(mu_);
  f(map_);
}

Json Settings::snapshot() const {
  MutexLock g(mu_);
  return map_;
}

bool Settings::apply_sent(const Json& sent) {
  bool changed = false;
  for (const SettingsField& f : settings_fields()) {
    if (!f.accept) continue;
    const Json* v = field(sent, f.key);
    if (!v) continue;
    auto accepted = f.accept(*v);
    if (!accepted) continue;
    set(f.key, std::move(*accepted));
    changed = true;
  }
  return changed;
}

std::optional<std::string> Settings::refused_field(const Json& sent) const {
  for (const SettingsField& f : settings_fields()) {
    if (!f.accept) continue;
    const Json* v = field(sent, f.key);
    if (v && !f.accept(*v)) return std::string(f.key);
  }
  return std::nullopt;
}

void Settings::restore(const Json& before) {
  update([&](Json& map) {
    Json now = map;
    for (auto it = now.begin(); it != now.end(); ++it)
      if (!before.contains(it.key())) map.erase(it.key());
    for (auto it = before.begin(); it != before.end(); ++it)
      if (!map.contains(it.key()) || map[it.key()] != it.value()) map[it.key()] = it.value();
  });
}

std::string Settings::save_failed_text() {
  return "Настройки не сохранились: в папку «" + path_utf8(data_dir()) + "» нельзя записать";
}

void Settings::save() {
  // The snapshot is taken inside the save lock, so a later save always writes
  // a map at least as new as an earlier one.
  MutexLock g(save_mu_);
  std::string text = dump_indent1(snapshot());
  write_file_private(data_path("settings.json"), text);
}

std::string Settings::text(std::string_view key) const {
  Json v = value(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool Settings::flag(std::string_view key) const { return truthy(value(key)); }

double Settings::number(std::string_view key) const { return as_number(value(key)).value_or(0.0); }

std::optional<std::string> Settings::lang() const {
  Json v = value("lang");
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::string Settings::currency(std::string_view current_lang) const {
  Json v = value("currency");
  if (v.is_string()) return v.get<std::string>();
  return current_lang == "ru" ? "RUB" : "USD";
}

std::optional<double> Settings::fx_manual() const { return as_number(value("fx_manual")); }

std::string Settings::fx_mode() const { return text("fx_mode"); }
std::string Settings::sell_mode() const { return text("sell_mode"); }
bool Settings::onboarded() const { return flag("onboarded"); }
std::string Settings::skinstrack_key() const { return text("skinstrack_key"); }
std::string Settings::cs2cap_key() const { return text("cs2cap_key"); }
std::string Settings::market_key() const { return text("market_key"); }
std::string Settings::csfloat_key() const { return text("csfloat_key"); }
bool Settings::notify_windows() const { return flag("notify_windows"); }
bool Settings::notify_telegram() const { return flag("notify_telegram"); }
std::string Settings::tg_token() const { return text("tg_token"); }
std::optional<long long> Settings::tg_chat_id() const {
  auto id = as_int(value("tg_chat_id"));
  if (!id || *id == 0) return std::nullopt;
  return id;
}
std::string Settings::tg_link_code() const { return text("tg_link_code"); }
bool Settings::tg_relay_linked() const { return flag("tg_relay_linked"); }
bool Settings::auto_on() const { return flag("auto_on"); }
std::string Settings::auto_key() const { return text("auto_key"); }
double Settings::auto_hours() const { return number("auto_hours"); }
double Settings::auto_min_roi() const { return number("auto_min_roi"); }
double Settings::auto_last() const { return number("auto_last"); }

}  // namespace orv
