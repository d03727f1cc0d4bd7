// The settings store: settings.json, its one owner in the process.
//
// The store is loaded once at start, before anything else reads a setting,
// and shared by reference between the language, the price book, the rate
// holder, the notices and the routes; a change by any of them is seen by all
// at once. Keys the program does not know stay in the map and are written
// back on every save.
//
// Every key the program stores is a row of one table (settings_fields()):
// its default, how a stored value is read, and what the settings route
// accepts for it. Readers never require a key: an absent or unusable value
// reads as the default.
//
// Thread safety: every member may be called from any thread. save() writes
// one consistent snapshot; concurrent saves are serialised, so they never
// share the temporary file and the file always ends with the newest map.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/util/json.h"
#include "core/util/mutex.h"

namespace orv {

// One key of settings.json.
struct SettingsField {
  std::string_view key;
  // What an absent or unusable value reads as. Null where the default
  // depends on something else (the language, the system): the typed
  // accessor below names it.
  Json fallback;
  // The value a stored one reads as; nullopt when it is unusable and the
  // fallback applies.
  std::function<std::optional<Json>(const Json& stored)> read;
  // What the settings route stores for a value it was sent; nullopt when the
  // value is not accepted (it is then ignored). Empty for keys the route
  // does not set as plain values (market keys, Telegram, program-only keys).
  std::function<std::optional<Json>(const Json& sent)> accept;
};

// Every key the program stores, in the order of the settings table.
std::span<const SettingsField> settings_fields();
// The row of a key, or nullptr for a key the program does not know.
const SettingsField* settings_field(std::string_view key);

class Settings {
 public:
  explicit Settings(Json map = Json::object());

  // Reads settings.json from the data folder (a leading byte-order mark is
  // read past). A missing file gives an empty map. A file that cannot be
  // read as a JSON object is set aside under a dated name with a line in the
  // error log, so the next save cannot destroy what it held, and the map
  // starts empty; damage_note() then says so. A reader that never saves
  // (the due-notice run) passes `set_aside` false and leaves the file alone.
  static std::shared_ptr<Settings> load(bool set_aside = true);
  // The warning for the user when load() found a damaged file.
  const std::optional<std::string>& damage_note() const { return damage_note_; }

  // The effective value of a key of the table: the stored value as its row
  // reads it, or the row's fallback. A copy; null for unknown absent keys.
  Json value(std::string_view key) const;
  // The stored value as it is; null when absent.
  Json get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string_view key, Json value);
  void erase(std::string_view key);
  // Runs f on the map under the lock, for read-modify-write of several keys.
  void update(const std::function<void(Json&)>& f);
  Json snapshot() const;

  // Stores every plain field of `sent` whose row accepts the value, in the
  // order of the table; values that are not accepted are dropped. Returns
  // true when anything was stored (the caller then saves).
  bool apply_sent(const Json& sent);
  // The first plain field of `sent` whose row does not accept the value
  // (apply_sent would drop it); nullopt when every sent value is accepted.
  std::optional<std::string> refused_field(const Json& sent) const;

  // Puts back, key by key, the values `before` (an earlier snapshot) held
  // for every key whose value differs now: a change whose save failed
  // leaves the map as it was, while keys nobody changed stay as they are.
  void restore(const Json& before) EXCLUDES(mu_);

  // Writes the whole map atomically, indented by one blank, non-ASCII as is.
  // Throws on failure; the map in memory keeps its changes either way.
  void save() EXCLUDES(save_mu_, mu_);

  // The user's text for a save that failed: the data folder named, and that
  // it cannot be written.
  static std::string save_failed_text();

  // --- typed readers of the table's keys ---
  std::optional<std::string> lang() const;      // "ru", "en" or "zh"; none: the system language
  std::string currency(std::string_view current_lang) const;  // "RUB" in Russian, else "USD"
  std::string fx_mode() const;                  // "auto"
  std::optional<double> fx_manual() const;      // set and not zero, else none
  std::string sell_mode() const;                // "history"
  bool onboarded() const;                       // false
  std::string skinstrack_key() const;           // trimmed; "" when none
  std::string cs2cap_key() const;
  std::string market_key() const;
  std::string csfloat_key() const;
  bool notify_windows() const;                  // true
  bool notify_telegram() const;                 // true
  std::string tg_token() const;                 // "" when none
  std::optional<long long> tg_chat_id() const;  // set and not zero, else none
  std::string tg_link_code() const;             // "" when none
  bool tg_relay_linked() const;                 // false
  bool auto_on() const;                         // false
  std::string auto_key() const;                 // "order>steam"
  double auto_hours() const;                    // 6
  double auto_min_roi() const;                  // 0.1
  double auto_last() const;                     // 0

 private:
  std::string text(std::string_view key) const;
  bool flag(std::string_view key) const;
  double number(std::string_view key) const;

  mutable Mutex mu_;  // guards the map
  // Held from the snapshot to the file's rename, so saves land in order.
  Mutex save_mu_;
  Json map_ GUARDED_BY(mu_);
  std::optional<std::string> damage_note_;  // set by load(), then only read
};

}  // namespace orv
