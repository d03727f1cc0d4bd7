// The settings map of settings.json and its typed readers.
//
// One Settings object is shared by reference between the price book, the
// rate holder, the notices and the routes; a change by any of them is seen by
// all at once. Readers never require a key: an absent key takes its default.
//
// Thread safety: every member may be called from any thread. save() writes
// one consistent snapshot; concurrent saves are serialised, so they never
// share the temporary file and the file always ends with the newest map.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv {

class Settings {
 public:
  explicit Settings(Json map = Json::object());

  // Reads settings.json from the data folder. A missing, unreadable,
  // malformed or non-object file gives an empty map.
  static std::shared_ptr<Settings> load();

  // A copy of one value; null when absent.
  Json get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string_view key, Json value);
  void erase(std::string_view key);
  // Runs f on the map under the lock, for read-modify-write of several keys.
  void update(const std::function<void(Json&)>& f);
  Json snapshot() const;

  // Writes the whole map atomically, indented by one blank, non-ASCII as is.
  // Throws on failure; the map in memory keeps its changes either way.
  void save();

  // --- typed readers (defaults as the settings table gives them) ---
  // The saved language when it is "ru", "en" or "zh".
  std::optional<std::string> lang() const;
  // The stored display currency, or "RUB" for Russian and "USD" otherwise.
  std::string currency(std::string_view current_lang) const;
  std::string fx_mode() const;                  // "auto"
  std::optional<double> fx_manual() const;      // set and not zero, else nullopt
  std::string sell_mode() const;                // "history" (also when empty)
  bool onboarded() const;                       // false
  std::string skinstrack_key() const;           // trimmed; "" when missing
  std::string cs2cap_key() const;
  std::string market_key() const;
  std::string csfloat_key() const;
  bool notify_windows() const;                  // true
  bool notify_telegram() const;                 // true
  bool auto_on() const;                         // false
  std::string auto_key() const;                 // "order>steam" (also when empty)
  double auto_hours() const;                    // 6 (also when 0)
  double auto_min_roi() const;                  // 0.1 (a stored 0 too)
  double auto_last() const;                     // 0

 private:
  std::string trimmed_text(std::string_view key) const;
  bool flag(std::string_view key, bool absent) const;

  mutable std::mutex mu_;
  std::mutex save_mu_;
  Json map_;
};

}  // namespace orv
