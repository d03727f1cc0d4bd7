// Run-time translation of the program's Russian texts into English or Chinese.
//
// Every user text is written in Russian where it is used; `tr` translates it
// at the program's boundary (window title, message box, notices) from the
// table static/i18n.json, which the page also uses for its own texts.
//
// The table: one JSON object from a Russian source text to a list of two
// translations, English first, Chinese second. A placeholder is a pair of
// braces around decimal digits. Texts the program builds by putting values
// into slots are keyed with numbered placeholders, numbered from {0} in the
// order the slots stand in the Russian text: the message "Нет цены на {name}"
// is the key "Нет цены на {0}", "Float {float} вне диапазона {skin} ({min}–
// {max})" is "Float {0} вне диапазона {1} ({2}–{3})". The translations hold
// the same placeholders, in whatever order their language needs. Each value a
// placeholder captured is translated by itself before it is put in.
//
// Look-up of a text, after its surrounding white space is set aside (and,
// for one-line texts, inner runs of white space are made one blank):
//   1. the exact key (plus, for a key "· X", the derived key "X" whose
//      translations lose their leading dot);
//   2. a multi-line text line by line;
//   3. the keys with placeholders, longest literal text first, file order
//      among equals; the first result free of Cyrillic wins, the first
//      partial one is kept as a fallback;
//   4. leading symbols ("✅ ", "• ", "…") kept, the rest looked up;
//   5. the parts between " · ", " → ", " — " or "; " looked up one by one;
//   6. the fallback of step 3.
// A text with nothing found comes back unchanged. Under "ru", and for texts
// without Cyrillic, nothing is looked up at all.
//
// Damaged table values (not a list of at least two texts) are skipped when
// the table is loaded; an empty translation counts as none. A key made of
// placeholders alone is kept as an exact key but never used as a pattern
// (it would match every text, itself included).
//
// Thread safety: `tr`, `set_lang` and every const member of Translator may be
// called from any thread at once. The process-wide table is loaded once, on
// the first translation that needs it, and is complete before any look-up.
// Finished translations are cached per language and text; `set_lang` clears
// the cache.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/util/json.h"
#include "core/util/shared_mutex.h"

namespace orv {

// The text in the current language (LANG), or unchanged when no translation
// is found.
std::string tr(std::string_view text);
// The text in the given language ("ru", "en" or "zh"; any other code leaves
// it unchanged).
std::string tr(std::string_view text, std::string_view lang);

// Sets the current language ("ru" for a code outside LANGS) and clears the
// translation cache.
void set_lang(std::string_view code);

// True when the text holds a Cyrillic letter (А to я, Ё or ё).
bool has_cyrillic(std::string_view text);

// The placeholders of a text ("{0}", "{12}") in the order they stand.
std::vector<std::string> placeholders(std::string_view text);

// One translation table with its cache. The process uses one, loaded from
// static_dir()/"i18n.json"; tests build their own from a JSON value.
class Translator {
 public:
  explicit Translator(const Json& table);
  // A missing, unreadable or malformed file gives an empty table.
  static std::unique_ptr<Translator> from_file(const std::filesystem::path& path);

  // tr with this table.
  std::string translate(std::string_view text, std::string_view lang) const;
  void clear_cache() const;

  // The number of exact keys, derived keys included.
  size_t size() const { return exact_.size(); }

 private:
  struct Entry {
    std::u32string text[2];  // English, Chinese
  };
  struct Pattern {
    size_t literal_length = 0;
    std::vector<std::u32string> pieces;  // literal pieces, one more than names
    std::vector<std::u32string> names;   // placeholders in key order
    const Entry* entry = nullptr;
  };

  std::optional<std::u32string> lookup(const std::u32string& core, int column, std::string_view lang) const;
  std::optional<std::u32string> by_pattern(const Pattern& p, const std::u32string& core, int column,
                                           std::string_view lang) const;

  std::unordered_map<std::u32string, Entry> exact_;
  std::vector<Pattern> patterns_;

  // Guards the cache of finished translations, one map per language column.
  mutable SharedMutex cache_mu_;
  mutable std::unordered_map<std::string, std::string> cache_[2] GUARDED_BY(cache_mu_);
};

}  // namespace orv
