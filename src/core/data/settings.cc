#include "core/data/settings.h"

#include "core/data/data_dir.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv {

Settings::Settings(Json map) : map_(map.is_object() ? std::move(map) : Json::object()) {}

std::shared_ptr<Settings> Settings::load() {
  auto bytes = read_file(data_path("settings.json"));
  if (!bytes) return std::make_shared<Settings>();
  // A leading byte-order mark (some editors add one) is read past, as the
  // saved-language reader does: reading it as damage would make the next
  // save drop every key.
  auto parsed = try_parse_json(strip_bom(*bytes));
  if (!parsed || !parsed->is_object()) return std::make_shared<Settings>();
  return std::make_shared<Settings>(std::move(*parsed));
}

Json Settings::get(std::string_view key) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = map_.find(key);
  return it == map_.end() ? Json() : *it;
}

bool Settings::has(std::string_view key) const {
  std::lock_guard<std::mutex> g(mu_);
  return map_.contains(key);
}

void Settings::set(std::string_view key, Json value) {
  std::lock_guard<std::mutex> g(mu_);
  map_[std::string(key)] = std::move(value);
}

void Settings::erase(std::string_view key) {
  std::lock_guard<std::mutex> g(mu_);
  map_.erase(std::string(key));
}

void Settings::update(const std::function<void(Json&)>& f) {
  std::lock_guard<std::mutex> g(mu_);
  f(map_);
}

Json Settings::snapshot() const {
  std::lock_guard<std::mutex> g(mu_);
  return map_;
}

void Settings::save() {
  // The snapshot is taken inside the save lock, so a later save always writes
  // a map at least as new as an earlier one.
  std::lock_guard<std::mutex> g(save_mu_);
  std::string text = dump_indent1(snapshot());
  write_file_atomic(data_path("settings.json"), text);
}

std::optional<std::string> Settings::lang() const {
  Json v = get("lang");
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "ru" || s == "en" || s == "zh") return s;
  }
  return std::nullopt;
}

std::string Settings::currency(std::string_view current_lang) const {
  Json v = get("currency");
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
  return current_lang == "ru" ? "RUB" : "USD";
}

std::string Settings::fx_mode() const {
  Json v = get("fx_mode");
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
  return "auto";
}

std::optional<double> Settings::fx_manual() const {
  Json v = get("fx_manual");
  auto x = as_number(v);
  if (!x || *x == 0.0) return std::nullopt;
  return x;
}

std::string Settings::sell_mode() const {
  Json v = get("sell_mode");
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
  return "history";
}

bool Settings::flag(std::string_view key, bool absent) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = map_.find(key);
  if (it == map_.end()) return absent;
  return truthy(*it);
}

bool Settings::onboarded() const { return flag("onboarded", false); }
bool Settings::notify_windows() const { return flag("notify_windows", true); }
bool Settings::notify_telegram() const { return flag("notify_telegram", true); }
bool Settings::auto_on() const { return flag("auto_on", false); }

std::string Settings::trimmed_text(std::string_view key) const {
  Json v = get(key);
  if (!v.is_string()) return "";
  return trim(v.get_ref<const std::string&>());
}

std::string Settings::skinstrack_key() const { return trimmed_text("skinstrack_key"); }
std::string Settings::cs2cap_key() const { return trimmed_text("cs2cap_key"); }
std::string Settings::market_key() const { return trimmed_text("market_key"); }
std::string Settings::csfloat_key() const { return trimmed_text("csfloat_key"); }

std::string Settings::auto_key() const {
  Json v = get("auto_key");
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
  return "order>steam";
}

double Settings::auto_hours() const {
  auto x = as_number(get("auto_hours"));
  return x && *x != 0.0 ? *x : 6.0;
}

double Settings::auto_min_roi() const {
  auto x = as_number(get("auto_min_roi"));
  return x && *x != 0.0 ? *x : 0.1;
}

double Settings::auto_last() const {
  auto x = as_number(get("auto_last"));
  return x ? *x : 0.0;
}

}  // namespace orv
