#include "core/i18n/translate.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv {

namespace {

using U32 = std::u32string;

bool is_cyrillic(char32_t c) { return (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451; }

bool has_cyrillic(const U32& s) { return std::any_of(s.begin(), s.end(), is_cyrillic); }

// White space as Python's str.isspace() sees it.
bool is_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_leading_symbol(char32_t c) {
  switch (c) {
    case 0x2022:
    case 0x25CF:
    case 0x00B7:
    case 0x2014:
    case 0x2713:
    case 0x2717:
    case 0x23F3:
    case 0x1F3B2:
    case 0x1F3AF:
    case 0x1F4C8:
    case 0x1F4C9:
    case 0x1F4B0:
    case 0x2705:
    case 0x2605:
    case 0x2606:
    case 0x1F50E:
    case 0x2026:
    case 0x2197:
      return true;
    default:
      return false;
  }
}

const U32 SEPARATORS[] = {U" \u00B7 ", U" \u2192 ", U" \u2014 ", U"; "};

struct Trimmed {
  U32 lead, core, trail;
};

Trimmed trim_parts(const U32& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return {s.substr(0, b), s.substr(b, e - b), s.substr(e)};
}

U32 collapse_spaces(const U32& s) {
  U32 out;
  bool in_space = false;
  for (char32_t c : s) {
    if (is_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space) out += U' ';
    in_space = false;
    out += c;
  }
  return out;
}

std::vector<U32> split_at(const U32& s, const U32& sep) {
  std::vector<U32> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == U32::npos) break;
    out.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

// A placeholder at s[i] ("{" digits "}"): its length, else 0.
size_t placeholder_at(const U32& s, size_t i) {
  if (s[i] != U'{') return 0;
  size_t j = i + 1;
  while (j < s.size() && s[j] >= U'0' && s[j] <= U'9') ++j;
  if (j == i + 1 || j >= s.size() || s[j] != U'}') return 0;
  return j - i + 1;
}

// Cuts a key into literal pieces and placeholders.
void cut_key(const U32& key, std::vector<U32>& pieces, std::vector<U32>& names) {
  pieces.assign(1, U32());
  names.clear();
  for (size_t i = 0; i < key.size();) {
    if (size_t n = placeholder_at(key, i)) {
      names.push_back(key.substr(i, n));
      pieces.emplace_back();
      i += n;
    } else {
      pieces.back() += key[i++];
    }
  }
}

bool starts_at(const U32& s, size_t pos, const U32& part) { return s.compare(pos, part.size(), part) == 0; }

// Matches pieces[k..] with placeholders[k-1..] against s from pos; each
// placeholder takes as few characters as it can. Captures are (start, end).
bool match_from(const std::vector<U32>& pieces, size_t k, const U32& s, size_t pos,
                std::vector<std::pair<size_t, size_t>>& caps) {
  // The placeholder before pieces[k] starts at pos.
  const U32& lit = pieces[k];
  bool last = k + 1 == pieces.size();
  if (last) {
    if (s.size() < pos + lit.size() || !starts_at(s, s.size() - lit.size(), lit)) return false;
    caps.emplace_back(pos, s.size() - lit.size());
    return true;
  }
  for (size_t end = pos; end + lit.size() <= s.size(); ++end) {
    if (!starts_at(s, end, lit)) continue;
    caps.emplace_back(pos, end);
    if (match_from(pieces, k + 1, s, end + lit.size(), caps)) return true;
    caps.pop_back();
  }
  return false;
}

bool match_pattern(const std::vector<U32>& pieces, const U32& s,
                   std::vector<std::pair<size_t, size_t>>& caps) {
  caps.clear();
  if (!starts_at(s, 0, pieces[0])) return false;
  return match_from(pieces, 1, s, pieces[0].size(), caps);
}

int column_of(std::string_view lang) {
  if (lang == "en") return 0;
  if (lang == "zh") return 1;
  return -1;
}

U32 to_u32(std::string_view s) { return utf8_to_u32(s); }
std::string to_utf8(const U32& s) { return u32_to_utf8(s); }

}  // namespace

bool has_cyrillic(std::string_view text) {
  // Every Cyrillic letter of the test is two bytes starting 0xD0 or 0xD1.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    unsigned char b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xD0 && ((b >= 0x90 && b <= 0xBF) || b == 0x81)) return true;  // А..п, Ё
    if (a == 0xD1 && ((b >= 0x80 && b <= 0x8F) || b == 0x91)) return true;  // р..я, ё
  }
  return false;
}

std::vector<std::string> placeholders(std::string_view text) {
  U32 s = to_u32(text);
  std::vector<U32> pieces, names;
  cut_key(s, pieces, names);
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(to_utf8(n));
  return out;
}

Translator::Translator(const Json& table) {
  if (!table.is_object()) return;
  std::vector<U32> order;  // file keys, then derived keys
  for (auto it = table.begin(); it != table.end(); ++it) {
    const Json& v = it.value();
    if (!v.is_array() || v.size() < 2 || !v[0].is_string() || !v[1].is_string()) continue;
    // One-line keys are looked up the way texts are: with inner runs of
    // white space made one blank.
    U32 key = to_u32(it.key());
    if (key.find(U'\n') == U32::npos) key = collapse_spaces(key);
    Entry e{{to_u32(v[0].get_ref<const std::string&>()), to_u32(v[1].get_ref<const std::string&>())}};
    if (exact_.emplace(key, std::move(e)).second) order.push_back(std::move(key));
  }
  // "· X" also answers for "X", without the dot.
  size_t file_keys = order.size();
  for (size_t i = 0; i < file_keys; ++i) {
    const U32& key = order[i];
    if (key.size() < 2 || key[0] != U'\u00B7' || key[1] != U' ') continue;
    U32 rest = key.substr(2);
    if (exact_.count(rest)) continue;
    Entry e = exact_.at(key);
    for (auto& t : e.text) {
      if (!t.empty() && t[0] == U'\u00B7') {
        size_t j = 1;
        while (j < t.size() && is_space(t[j])) ++j;
        t.erase(0, j);
      }
    }
    exact_.emplace(rest, std::move(e));
    order.push_back(std::move(rest));
  }
  for (const U32& key : order) {
    Pattern p;
    cut_key(key, p.pieces, p.names);
    if (p.names.empty()) continue;
    for (const auto& piece : p.pieces) p.literal_length += piece.size();
    if (p.literal_length == 0) continue;
    p.entry = &exact_.at(key);
    patterns_.push_back(std::move(p));
  }
  std::stable_sort(patterns_.begin(), patterns_.end(),
                   [](const Pattern& a, const Pattern& b) { return a.literal_length > b.literal_length; });
}

std::unique_ptr<Translator> Translator::from_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  std::optional<Json> table;
  if (bytes) table = try_parse_json(strip_bom(*bytes));
  return std::make_unique<Translator>(table ? *table : Json::object());
}

void Translator::clear_cache() const {
  WriterLock g(cache_mu_);
  for (auto& c : cache_) c.clear();
}

std::string Translator::translate(std::string_view text, std::string_view lang) const {
  int column = column_of(lang);
  if (column < 0 || text.empty() || !has_cyrillic(text)) return std::string(text);
  std::string key(text);
  {
    ReaderLock g(cache_mu_);
    auto it = cache_[column].find(key);
    if (it != cache_[column].end()) return it->second;
  }
  U32 s = to_u32(text);
  Trimmed t = trim_parts(s);
  U32 core = t.core;
  if (s.find(U'\n') == U32::npos) core = collapse_spaces(core);
  // Built without the lock: look-ups call translate again for lines and
  // captured values.
  auto found = lookup(core, column, lang);
  std::string result = found ? to_utf8(t.lead + *found + t.trail) : key;
  WriterLock g(cache_mu_);
  cache_[column].emplace(std::move(key), result);
  return result;
}

std::optional<std::u32string> Translator::by_pattern(const Pattern& p, const U32& core, int column,
                                                     std::string_view lang) const {
  std::vector<std::pair<size_t, size_t>> caps;
  if (!match_pattern(p.pieces, core, caps)) return std::nullopt;
  const U32& tmpl = p.entry->text[column];
  if (tmpl.empty()) return std::nullopt;
  // Each placeholder of the key fills the next unused occurrence of the same
  // placeholder in the translation. Positions are found in the template
  // itself, so a value that happens to contain "{1}" is never filled again.
  struct Slot {
    size_t pos, len, cap;
  };
  std::vector<Slot> slots;
  std::unordered_map<U32, size_t> next_search;
  for (size_t i = 0; i < p.names.size(); ++i) {
    const U32& name = p.names[i];
    size_t from = next_search[name];
    size_t pos = tmpl.find(name, from);
    if (pos == U32::npos) continue;
    next_search[name] = pos + name.size();
    slots.push_back({pos, name.size(), i});
  }
  std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.pos < b.pos; });
  U32 out;
  size_t at = 0;
  for (const Slot& sl : slots) {
    out.append(tmpl, at, sl.pos - at);
    auto [b, e] = caps[sl.cap];
    if (e > b) out += to_u32(translate(to_utf8(core.substr(b, e - b)), lang));
    at = sl.pos + sl.len;
  }
  out.append(tmpl, at, U32::npos);
  return out;
}

std::optional<std::u32string> Translator::lookup(const U32& core, int column, std::string_view lang) const {
  // 1. Exact.
  if (auto it = exact_.find(core); it != exact_.end() && !it->second.text[column].empty())
    return it->second.text[column];

  // 2. Several lines, each translated (and cached) by itself.
  if (core.find(U'\n') != U32::npos) {
    U32 out;
    bool first = true;
    for (const U32& line : split_at(core, U"\n")) {
      if (!first) out += U'\n';
      first = false;
      out += to_u32(translate(to_utf8(line), lang));
    }
    return out;
  }

  // 3. Patterns, longest literal first.
  std::optional<U32> fallback;
  for (const Pattern& p : patterns_) {
    auto r = by_pattern(p, core, column, lang);
    if (!r) continue;
    if (!has_cyrillic(*r)) return r;
    if (!fallback) fallback = std::move(r);
  }

  // 4. Leading symbols, kept as they stand.
  size_t n = 0;
  while (n < core.size() && is_leading_symbol(core[n])) ++n;
  if (n > 0) {
    size_t rest = n;
    while (rest < core.size() && is_space(core[rest])) ++rest;
    if (rest < core.size()) {
      if (auto r = lookup(core.substr(rest), column, lang)) return core.substr(0, rest) + *r;
    }
  }

  // 5. Separators. A part keeps the white space around it.
  for (const U32& sep : SEPARATORS) {
    if (core.find(sep) == U32::npos) continue;
    auto parts = split_at(core, sep);
    bool changed = false;
    for (U32& part : parts) {
      if (part.empty() || !has_cyrillic(part)) continue;
      Trimmed pt = trim_parts(part);
      auto r = lookup(pt.core, column, lang);
      if (!r || r->empty()) continue;
      U32 replaced = pt.lead + *r + pt.trail;
      if (replaced != part) {
        part = std::move(replaced);
        changed = true;
      }
    }
    if (changed) {
      U32 out;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
      }
      return out;
    }
  }

  // 6. A partly translated pattern result.
  return fallback;
}

// --- the process-wide table ---

namespace {

std::once_flag load_once;
std::atomic<const Translator*> process_table{nullptr};

const Translator& table() {
  std::call_once(load_once, [] {
    // Kept for the life of the process: background threads may translate
    // while it ends.
    process_table.store(Translator::from_file(static_dir() / "i18n.json").release(),
                        std::memory_order_release);
  });
  return *process_table.load(std::memory_order_acquire);
}

}  // namespace

std::string tr(std::string_view text, std::string_view lang) {
  if (column_of(lang) < 0 || text.empty() || !has_cyrillic(text)) return std::string(text);
  return table().translate(text, lang);
}

std::string tr(std::string_view text) { return tr(text, current_lang()); }

void set_lang(std::string_view code) {
  store_lang(code);
  if (const Translator* t = process_table.load(std::memory_order_acquire)) t->clear_cache();
}

}  // namespace orv
