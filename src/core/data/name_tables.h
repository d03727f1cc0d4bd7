// Localized weapon, finish and collection names from the game's own
// localization files, one table per language ("ru", "zh").
//
// A table maps English texts to localized ones in three maps: `weapon` (the
// part of a skin name before " | "), `paint` (the finish after it) and `coll`
// (collection and crate names). Tables are cached in the data folder as
// names_<lang>.json, downloaded when missing and refreshed in the background
// when older than a week. A table that cannot be had is empty, so names fall
// back to English; no error reaches the user.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace orv {

// English text -> localized text, in the order the table was built.
class NameMap {
 public:
  void add(std::string english, std::string localized);
  // nullptr when the English text has no translation.
  const std::string* find(std::string_view english) const;
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }
  bool contains(std::string_view english) const { return find(english) != nullptr; }
  size_t size() const { return pairs_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::unordered_map<std::string, size_t> index_;
};

struct NameTable {
  NameMap weapon;
  NameMap paint;
  NameMap coll;
  bool empty() const { return weapon.size() == 0 && paint.size() == 0 && coll.size() == 0; }
  Json to_json() const;
  // A table file's content; maps that are missing or not objects are empty.
  static NameTable from_json(const Json& j);
};

inline constexpr double SKINS_MAX_AGE = 604800;

// The game's language name of a table language ("ru" -> "russian",
// "zh" -> "schinese"), or nullopt for a language without a table.
std::optional<std::string> game_language(std::string_view lang);

// Builds a table from a language's localization file and the English one
// (both as parsed JSON: {"lang": {"Tokens": {...}}}).
NameTable build_name_table(const Json& language_file, const Json& english_file);

// Fetches both localization files and replaces names_<lang>.json atomically.
// Throws on any failure, leaving the old file in place.
void download_name_table(std::string_view lang);

// The message of the last failed download of a language's table, until a
// later download succeeds; none when the last one worked or none failed.
std::optional<std::string> name_table_problem(std::string_view lang);

// The table of a language with a table: downloaded now when its file is
// missing (a failure is ignored), refreshed in the background when forced or
// older than SKINS_MAX_AGE, then read; an empty table on any failure.
std::shared_ptr<const NameTable> load_name_table(std::string_view lang, bool force = false);

// Display name of a skin from its English name: weapon part and finish
// translated separately, a leading "★ " kept.
std::string ru_skin_name(std::string_view english, const NameTable& table);

}  // namespace orv
