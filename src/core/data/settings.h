// The settings store: settings.json, its one owner in the process.
//
// The store is loaded once at start, before anything else reads a setting,
// and shared by reference between the language, the price book, the rate
// holder, the notices and the routes; a change by any of them is seen by all
// at once.
//
// Every key the program stores is one row of ORVN_SETTINGS_FIELDS below. The
// row gives the typed member of SettingsValues, its default, how a stored
// value is read, how the member is written, and what the settings route
// accepts for it; the JSON name is the member's name. Readers never require a
// key: an absent or unusable value reads as the default. Code outside the
// store changes settings through the typed members (update()), never by a
// key's name.
//
// The file keeps its form: keys stay in the order the file had them (a key
// stored anew goes to the end), a value the program would not write itself
// (an untrimmed key, 6.0 for 6, an unusable value) is written back as it was
// until it is changed, and keys the program does not know are kept aside and
// written back in their places on every save.
//
// Thread safety: every member may be called from any thread. save() writes
// one consistent snapshot; concurrent saves are serialised, so they never
// share the temporary file and the file always ends with the newest values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/json.h"
#include "core/util/mutex.h"

namespace orv {

// X(name, type, default, read, write, accept): one key of settings.json.
// - read: the stored JSON as the type; nullopt when unusable (the default
//   applies).
// - write: the type as JSON.
// - accept: what the settings route stores for a value it was sent (JSON to
//   JSON); nullopt when it is not accepted (it is then ignored). nullptr for
//   keys the route does not set as plain values (market keys, Telegram,
//   program-only keys).
// The functions are defined in settings.cc. The order is the order of the
// settings table (the route applies what it was sent in this order).
#define ORVN_SETTINGS_FIELDS(X)                                                                                   \
  X(lang, std::optional<std::string>, std::nullopt, read_lang, write_json, nullptr)                              \
  X(currency, std::optional<std::string>, std::nullopt, read_currency, write_json, accept_currency)              \
  X(fx_mode, std::string, "auto", read_fx_mode, write_json, accept_fx_mode)                                      \
  X(fx_manual, std::optional<double>, std::nullopt, read_nonzero_rate, write_json, accept_manual_rate)           \
  X(sell_mode, std::string, "history", read_sell_mode, write_json, accept_sell_mode)                             \
  X(onboarded, bool, false, read_flag, write_json, accept_flag)                                                  \
  X(skinstrack_key, std::string, "", read_key, write_json, nullptr)                                              \
  X(skinstrack_usage, Json, Json::object(), read_object, write_json, nullptr)                                    \
  X(cs2cap_key, std::string, "", read_key, write_json, nullptr)                                                  \
  X(quota_remaining, std::optional<long long>, std::nullopt, read_whole, write_json, nullptr)                    \
  X(quota_limit, std::optional<long long>, std::nullopt, read_whole, write_json, nullptr)                        \
  X(quota_reset, std::optional<long long>, std::nullopt, read_whole, write_json, nullptr)                        \
  X(quota_tier, std::optional<std::string>, std::nullopt, read_some_text, write_json, nullptr)                   \
  X(market_key, std::string, "", read_key, write_json, nullptr)                                                  \
  X(csfloat_key, std::string, "", read_key, write_json, nullptr)                                                 \
  X(notify_windows, bool, true, read_flag, write_json, accept_flag)                                              \
  X(notify_telegram, bool, true, read_flag, write_json, accept_flag)                                             \
  X(tg_token, std::string, "", read_text, write_json, nullptr)                                                   \
  X(tg_chat_id, std::optional<long long>, std::nullopt, read_nonzero_whole, write_json, nullptr)                 \
  X(tg_bot, std::optional<std::string>, std::nullopt, read_some_text, write_json, nullptr)                       \
  X(tg_name, std::optional<std::string>, std::nullopt, read_some_text, write_json, nullptr)                      \
  X(tg_link_code, std::string, "", read_text, write_json, nullptr)                                               \
  X(tg_relay_linked, bool, false, read_flag, write_json, nullptr)                                                \
  X(auto_on, bool, false, read_flag, write_json, accept_flag)                                                    \
  X(auto_key, std::string, "order>steam", read_scenario, write_json, accept_scenario)                            \
  X(auto_hours, double, 6.0, read_positive, write_whole_as_integer, accept_hours)                                \
  X(auto_min_roi, double, 0.1, read_nonzero, write_json, accept_min_roi)                                         \
  X(auto_last, double, 0.0, read_number, write_json, nullptr)                                                    \
  X(auto_seen, std::vector<std::string>, std::vector<std::string>{}, read_texts, write_json, nullptr)

struct SettingsAccess;

// A number that grows with every assignment of a setting, so keys stored
// anew within one update() go to the end of the file in the order they were
// assigned.
uint64_t next_setting_stamp();

// One typed setting: its value (the default while the key is not stored)
// and whether the key is in the file. Assigning stores the key (in its place
// in the file, or at the end when it was not stored or was erased in the
// same update); erase() takes it out of the file, and the value reads as the
// default once the change is done.
template <class T>
class Setting {
 public:
  using type = T;
  Setting(T fallback) : value_(std::move(fallback)) {}  // NOLINT: built from the field list

  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  const T& get() const { return value_; }
  // The key is in the file (possibly with a value that reads as the default).
  bool stored() const { return stored_; }
  // The stored form where the file holds something the value would not
  // write (a hand-edited or unusable value); none when the value is what
  // the file holds.
  const std::optional<Json>& verbatim() const { return verbatim_; }

  template <class U>
    requires std::is_assignable_v<T&, U&&>
  Setting& operator=(U&& v) {
    value_ = std::forward<U>(v);
    stored_ = true;
    written_ = true;
    stamp_ = next_setting_stamp();
    return *this;
  }
  void erase() {
    stored_ = false;
    erased_ = true;
    written_ = true;
  }

 private:
  friend struct SettingsAccess;
  T value_;
  bool stored_ = false;
  // Assigned or erased since the store last looked (update() settles it).
  bool written_ = false;
  bool erased_ = false;  // erased since the store last looked
  uint64_t stamp_ = 0;   // of the last assignment
  // The stored form where it is not what value_ writes (a hand-edited or
  // unusable value), written back as it was.
  std::optional<Json> verbatim_;
};

// Every setting as a typed member, named as its key.
struct SettingsValues {
#define ORVN_SETTINGS_MEMBER(name, type, fallback, read, write, accept) Setting<type> name{fallback};
  ORVN_SETTINGS_FIELDS(ORVN_SETTINGS_MEMBER)
#undef ORVN_SETTINGS_MEMBER
};

// The JSON name of a typed member ("cs2cap_key" for &SettingsValues::cs2cap_key);
// empty for a null pointer.
template <class T>
constexpr std::string_view settings_key_of(Setting<T> SettingsValues::*member) {
#define ORVN_SETTINGS_NAME(name, type, fallback, read, write, accept) \
  if constexpr (std::is_same_v<type, T>)                              \
    if (member == &SettingsValues::name) return #name;
  ORVN_SETTINGS_FIELDS(ORVN_SETTINGS_NAME)
#undef ORVN_SETTINGS_NAME
  return {};
}

// One key of settings.json, for code that walks the table (the route's
// checks, the tests).
struct SettingsField {
  std::string_view key;
  // What an absent or unusable value reads as. Null where the default
  // depends on something else (the language, the system): the typed
  // accessor of Settings names it.
  Json fallback;
  // What the settings route stores for a value it was sent; nullptr for keys
  // the route does not set as plain values.
  std::optional<Json> (*accept)(const Json& sent);
};

// Every key the program stores, in the order of the settings table.
std::span<const SettingsField> settings_fields();
// The row of a key, or nullptr for a key the program does not know.
const SettingsField* settings_field(std::string_view key);

class Settings {
 public:
  // A store holding a settings document (what load() read); a non-object is
  // an empty one.
  explicit Settings(const Json& document = Json::object());

  // Reads settings.json from the data folder (a leading byte-order mark is
  // read past). A missing file gives an empty map. A file that cannot be
  // read as a JSON object is set aside under a dated name with a line in the
  // error log, so the next save cannot destroy what it held, and the map
  // starts empty; damage_note() then says so. A reader that never saves
  // (the due-notice run) passes `set_aside` false and leaves the file alone.
  static std::shared_ptr<Settings> load(bool set_aside = true);
  // The warning for the user when load() found a damaged file.
  const std::optional<std::string>& damage_note() const { return damage_note_; }

  // Runs f on the typed values under the lock and returns what it returns
  // (never a reference into them).
  template <class F>
  std::decay_t<std::invoke_result_t<F, const SettingsValues&>> read(F&& f) const EXCLUDES(mu_) {
    MutexLock g(mu_);
    return std::forward<F>(f)(std::as_const(values_));
  }
  // A copy of every typed value.
  SettingsValues values() const EXCLUDES(mu_);
  // Runs f on the typed values under the lock, for a change of one or more
  // settings at once (a read-modify-write is atomic). Keys stored anew go to
  // the end of the file in the order they were assigned. The caller saves.
  template <class F>
  void update(F&& f) EXCLUDES(mu_) {
    MutexLock g(mu_);
    try {
      std::forward<F>(f)(values_);
    } catch (...) {
      settle();
      throw;
    }
    settle();
  }

  // Reading by name, for code that walks the table: the effective value of a
  // key (the stored value as its row reads it, or the row's default; null
  // for unknown absent keys), the stored JSON as it is (null when absent),
  // and whether the key is in the file.
  Json value(std::string_view key) const EXCLUDES(mu_);
  Json get(std::string_view key) const EXCLUDES(mu_);
  bool has(std::string_view key) const EXCLUDES(mu_);
  // The whole document as save() writes it.
  Json snapshot() const EXCLUDES(mu_);

  // Stores every plain field of `sent` whose row accepts the value, in the
  // order of the table; values that are not accepted are dropped. Returns
  // true when anything was stored (the caller then saves).
  bool apply_sent(const Json& sent) EXCLUDES(mu_);
  // The first plain field of `sent` whose row does not accept the value
  // (apply_sent would drop it); nullopt when every sent value is accepted.
  std::optional<std::string> refused_field(const Json& sent) const;

  // Puts back, key by key, the values `before` (an earlier snapshot) held
  // for every key whose value differs now: a change whose save failed
  // leaves the file as it was, while keys nobody changed stay as they are.
  void restore(const Json& before) EXCLUDES(mu_);

  // Writes the whole document atomically, indented by one blank, non-ASCII
  // as is. Throws on failure; the values in memory keep their changes either
  // way.
  void save() EXCLUDES(save_mu_, mu_);

  // The user's text for a save that failed: the data folder named, and that
  // it cannot be written.
  static std::string save_failed_text();

  // --- typed readers, one per field, named as its key: the value, or the
  // default ("" for a key or a token that is not set, none for an optional
  // value that is not set) ---
#define ORVN_SETTINGS_READER(name, type, fallback_, read_, write_, accept_) \
  type name() const {                                                   \
    return read([](const SettingsValues& v) { return *v.name; });       \
  }
  ORVN_SETTINGS_FIELDS(ORVN_SETTINGS_READER)
#undef ORVN_SETTINGS_READER
  // The currency chosen, else "RUB" in Russian and "USD" in the others.
  std::string currency(std::string_view current_lang) const;

 private:
  friend struct SettingsAccess;
  // Brings the order of the file and the stored forms up to date with the
  // members written since the last look.
  void settle() REQUIRES(mu_);
  Json document() const REQUIRES(mu_);
  // Stores a JSON value for the field at `index`, as a load would.
  void store_json(size_t index, const Json& stored) REQUIRES(mu_);
  // The key of an entry of order_.
  std::string_view key_at(int entry) const REQUIRES(mu_);
  // Where others_ holds a key the program does not know, while it is in the
  // file.
  std::optional<size_t> other_index(std::string_view key) const REQUIRES(mu_);

  mutable Mutex mu_;  // guards the values, the other keys and the order
  // Held from the snapshot to the file's rename, so saves land in order.
  Mutex save_mu_;
  SettingsValues values_ GUARDED_BY(mu_);
  // Keys the program does not know, as they were read.
  std::vector<std::pair<std::string, Json>> others_ GUARDED_BY(mu_);
  // Every key in the file, in its order: a field's index in the table, or
  // for a key of others_, -1 - its index there.
  std::vector<int> order_ GUARDED_BY(mu_);
  std::optional<std::string> damage_note_;  // set by load(), then only read
};

}  // namespace orv
