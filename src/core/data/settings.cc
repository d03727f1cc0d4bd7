#include "core/data/settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/data/data_dir.h"
#include "core/data/scenarios.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"

namespace orv {

namespace {

// --- how stored values are read (nullopt: unusable, the default applies) ---

const std::string* word_of(const Json& v, std::initializer_list<std::string_view> words) {
  const std::string* s = text_of(&v);
  if (s && std::find(words.begin(), words.end(), *s) != words.end()) return s;
  return nullptr;
}

std::optional<std::optional<std::string>> read_lang(const Json& v) {
  if (const std::string* s = word_of(v, {"ru", "en", "zh"})) return std::optional<std::string>(*s);
  return std::nullopt;
}

std::optional<std::optional<std::string>> read_currency(const Json& v) {
  if (const std::string* s = word_of(v, {"RUB", "USD"})) return std::optional<std::string>(*s);
  return std::nullopt;
}

std::optional<std::string> read_fx_mode(const Json& v) {
  if (const std::string* s = word_of(v, {"auto", "full", "lite"})) return *s;
  return std::nullopt;
}

std::optional<std::string> read_sell_mode(const Json& v) {
  if (const std::string* s = word_of(v, {"history", "bid", "ask"})) return *s;
  return std::nullopt;
}

std::optional<std::string> read_scenario(const Json& v) {
  const std::string* s = text_of(&v);
  if (!s) return std::nullopt;
  for (const auto& [key, name] : SCEN_NAMES)
    if (*s == key) return *s;
  return std::nullopt;
}

std::optional<bool> read_flag(const Json& v) { return truthy(v); }

// A key is trimmed text.
std::optional<std::string> read_key(const Json& v) {
  const std::string* s = text_of(&v);
  if (!s) return std::nullopt;
  return trim(*s);
}

std::optional<std::optional<std::string>> read_some_text(const Json& v) {
  const std::string* s = text_of(&v);
  if (!s || s->empty()) return std::nullopt;
  return std::optional<std::string>(*s);
}

std::optional<std::string> read_text(const Json& v) {
  const std::string* s = text_of(&v);
  if (!s) return std::nullopt;
  return *s;
}

std::optional<double> read_number(const Json& v) { return as_number(v); }

// "Set" means present and not zero: a stored 0 reads as the default.
std::optional<double> read_nonzero(const Json& v) {
  auto x = as_number(v);
  if (!x || *x == 0.0) return std::nullopt;
  return x;
}

std::optional<std::optional<double>> read_nonzero_rate(const Json& v) {
  auto x = read_nonzero(v);
  if (!x) return std::nullopt;
  return std::optional<double>(*x);
}

std::optional<double> read_positive(const Json& v) {
  auto x = as_number(v);
  if (!x || *x <= 0.0) return std::nullopt;
  return x;
}

std::optional<std::optional<long long>> read_whole(const Json& v) {
  if (v.is_boolean()) return std::nullopt;
  auto x = as_int(v);
  if (!x) return std::nullopt;
  return std::optional<long long>(*x);
}

// A chat is never 0: a stored 0 reads as none.
std::optional<std::optional<long long>> read_nonzero_whole(const Json& v) {
  auto x = read_whole(v);
  if (!x || *x == 0) return std::nullopt;
  return x;
}

std::optional<Json> read_object(const Json& v) { return v.is_object() ? std::optional<Json>(v) : std::nullopt; }

// The text entries of a list; anything else in it is skipped.
std::optional<std::vector<std::string>> read_texts(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// --- how typed values are written ---

Json write_json(const std::string& s) { return Json(s); }
Json write_json(bool b) { return Json(b); }
Json write_json(double x) { return Json(x); }
Json write_json(long long x) { return Json(x); }
Json write_json(const Json& v) { return v; }
Json write_json(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}
template <class T>
Json write_json(const std::optional<T>& v) {
  return v ? write_json(*v) : Json();
}

// A whole number as an integer (6, not 6.0), anything else as a number.
Json write_whole_as_integer(double x) {
  if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 9e15) return Json(static_cast<long long>(x));
  return Json(x);
}

// --- what the settings route accepts ---

std::optional<Json> one_of(const Json& v, std::initializer_list<std::string_view> words) {
  return word_of(v, words) ? std::optional<Json>(v) : std::nullopt;
}
std::optional<Json> accept_currency(const Json& v) { return one_of(v, {"RUB", "USD"}); }
std::optional<Json> accept_fx_mode(const Json& v) { return one_of(v, {"auto", "full", "lite"}); }
std::optional<Json> accept_sell_mode(const Json& v) { return one_of(v, {"history", "bid", "ask"}); }
std::optional<Json> accept_flag(const Json& v) { return Json(truthy(v)); }
std::optional<Json> accept_scenario(const Json& v) {
  return read_scenario(v) ? std::optional<Json>(v) : std::nullopt;
}

bool blank_or_null(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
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
  // Out-of-range numbers are pulled in rather than refused: 7 becomes 5 and -1 becomes 0.
  return Json(std::clamp(*x, 0.0, 5.0));
}

// The manual rate: empty gives none; "95,5" reads as 95.5; only a rate
// between 10 and 1000 (both excluded) is kept, anything else is none.
std::optional<Json> accept_manual_rate(const Json& v) {
  // Null is an accepted value, unlike nullopt: apply_sent stores it and so clears the rate, where
  // nullopt would keep the old one.
  if (blank_or_null(v)) return Json();
  // Numbers are turned into text as well, so both forms pass through the same parsing and range
  // check.
  std::string text = v.is_string() ? v.get<std::string>() : dump_compact(v);
  auto x = numeric_text(replace_all(text, ",", "."));
  if (!x || !(*x > 10 && *x < 1000)) return Json();
  return Json(*x);
}

// Two values are the same stored form when they are written the same
// (6 and 6.0 are not).
bool same_form(const Json& a, const Json& b) { return dump_compact(a) == dump_compact(b); }

// One row type per field of the list: its name, type, default, reader,
// writer and what the route accepts.
namespace rows {
#define ORVN_SETTINGS_ROW(name, type, fallback_value, read_fn, write_fn, accept_fn)       \
  struct name {                                                                            \
    using T = type;                                                                        \
    static constexpr std::string_view key = #name;                                         \
    static T fallback() { return fallback_value; }                                         \
    static std::optional<T> read(const Json& j) { return read_fn(j); }                     \
    static Json write(const T& v) { return write_fn(v); }                                  \
    static constexpr std::optional<Json> (*accept)(const Json&) = accept_fn;               \
    static Setting<T>& of(SettingsValues& v) { return v.name; }                            \
    static const Setting<T>& of(const SettingsValues& v) { return v.name; }                \
  };
ORVN_SETTINGS_FIELDS(ORVN_SETTINGS_ROW)
#undef ORVN_SETTINGS_ROW
}  // namespace rows

}  // namespace

// What the store does with each field, the same for every row.
struct SettingsAccess {
  enum class Settled { untouched, in_place, to_end };
  struct Ops {
    std::string_view key;
    Json (*fallback)();
    bool (*stored)(const SettingsValues&);
    // The stored form: verbatim, or as the value writes.
    Json (*stored_json)(const SettingsValues&);
    // The value as JSON (the default's while not stored).
    Json (*effective)(const SettingsValues&);
    // Stores a JSON value as a load does.
    void (*store_json)(SettingsValues&, const Json&);
    // Settles a member written since the last look: kept when it was not,
    // else whether its key stays in its place or goes to the end, with the
    // stamp of its last assignment.
    Settled (*settle)(SettingsValues&, uint64_t& stamp);
    // Takes the key out of the file.
    void (*unstore)(SettingsValues&);
    std::optional<Json> (*accept)(const Json&);
  };

  // The value is what the stored form reads as; the form itself is kept
  // when the value would not write it the same.
  template <class Row>
  static void store(Setting<typename Row::T>& s, const Json& j) {
    s.value_ = Row::read(j).value_or(Row::fallback());
    if (same_form(Row::write(s.value_), j))
      s.verbatim_.reset();
    else
      s.verbatim_ = j;
    s.stored_ = true;
    s.written_ = false;
    s.erased_ = false;
  }

  template <class Row>
  static void unstore(Setting<typename Row::T>& s) {
    s.value_ = Row::fallback();
    s.verbatim_.reset();
    s.stored_ = false;
    s.written_ = false;
    s.erased_ = false;
  }

  template <class Row>
  static constexpr Ops ops() {
    return Ops{
        Row::key,
        [] { return Row::write(Row::fallback()); },
        [](const SettingsValues& v) { return Row::of(v).stored_; },
        [](const SettingsValues& v) {
          const auto& s = Row::of(v);
          return s.verbatim_ ? *s.verbatim_ : Row::write(s.value_);
        },
        [](const SettingsValues& v) { return Row::write(Row::of(v).value_); },
        [](SettingsValues& v, const Json& j) { store<Row>(Row::of(v), j); },
        [](SettingsValues& v, uint64_t& stamp) {
          auto& s = Row::of(v);
          if (!s.written_) return Settled::untouched;
          if (!s.stored_) {
            unstore<Row>(s);
            return Settled::in_place;
          }
          // A written value is stored as it writes: one that reads as the
          // default keeps its written form.
          const bool erased = s.erased_;
          stamp = s.stamp_;
          store<Row>(s, Row::write(s.value_));
          return erased ? Settled::to_end : Settled::in_place;
        },
        [](SettingsValues& v) { unstore<Row>(Row::of(v)); },
        Row::accept,
    };
  }
};

namespace {

constexpr SettingsAccess::Ops kOps[] = {
#define ORVN_SETTINGS_OPS(name, type, fallback, read, write, accept) SettingsAccess::ops<rows::name>(),
    ORVN_SETTINGS_FIELDS(ORVN_SETTINGS_OPS)
#undef ORVN_SETTINGS_OPS
};
constexpr size_t kCount = std::size(kOps);

std::optional<size_t> field_index(std::string_view key) {
  for (size_t i = 0; i < kCount; ++i)
    if (kOps[i].key == key) return i;
  return std::nullopt;
}

}  // namespace

std::span<const SettingsField> settings_fields() {
  static const std::vector<SettingsField> fields = [] {
    std::vector<SettingsField> out;
    for (size_t i = 0; i < kCount; ++i) out.push_back({kOps[i].key, kOps[i].fallback(), kOps[i].accept});
    return out;
  }();
  return fields;
}

const SettingsField* settings_field(std::string_view key) {
  for (const SettingsField& f : settings_fields())
    if (f.key == key) return &f;
  return nullptr;
}

Settings::Settings(const Json& document) {
  if (!document.is_object()) return;
  MutexLock g(mu_);
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (auto i = field_index(it.key())) {
      store_json(*i, it.value());
    } else {
      others_.emplace_back(it.key(), it.value());
      order_.push_back(-1 - static_cast<int>(others_.size() - 1));
    }
  }
}

std::shared_ptr<Settings> Settings::load(bool set_aside) {
  auto path = data_path("settings.json");
  auto bytes = read_file(path);
  if (!bytes) return std::make_shared<Settings>();
  // A leading byte-order mark (some editors add one) is read past.
  std::string_view text = strip_bom(*bytes);
  std::optional<Json> parsed;
  if (valid_utf8(text)) parsed = try_parse_json(text);
  if (parsed && parsed->is_object()) return std::make_shared<Settings>(*parsed);
  auto store = std::make_shared<Settings>();
  if (!set_aside) return store;
  auto aside = set_aside_damaged(path, "settings");
  // The set-aside copy may still hold the keys.
  if (aside) restrict_to_owner(*aside);
  store->damage_note_ = "Файл настроек повреждён, программа начала с настроек по умолчанию" +
                        (aside ? " (старый файл сохранён как " + aside->filename().string() + ")" : std::string());
  return store;
}

void Settings::store_json(size_t index, const Json& stored) {
  kOps[index].store_json(values_, stored);
  const int entry = static_cast<int>(index);
  if (std::find(order_.begin(), order_.end(), entry) == order_.end()) order_.push_back(entry);
}

uint64_t next_setting_stamp() {
  static std::atomic<uint64_t> stamps{0};
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

// As a JSON object would have it: a key assigned in place keeps its place,
// an erased key leaves the file, and keys stored anew (or erased and stored
// again) go to the end in the order of their assignments.
void Settings::settle() {
  using Settled = SettingsAccess::Settled;
  std::vector<std::pair<uint64_t, int>> to_end;
  for (size_t i = 0; i < kCount; ++i) {
    uint64_t stamp = 0;
    const Settled settled = kOps[i].settle(values_, stamp);
    if (settled == Settled::untouched) continue;
    const int entry = static_cast<int>(i);
    auto it = std::find(order_.begin(), order_.end(), entry);
    const bool stored = kOps[i].stored(values_);
    if (it != order_.end() && (!stored || settled == Settled::to_end)) it = order_.erase(it), it = order_.end();
    if (stored && it == order_.end()) to_end.emplace_back(stamp, entry);
  }
  std::sort(to_end.begin(), to_end.end());
  for (const auto& [stamp, entry] : to_end) order_.push_back(entry);
}

Json Settings::document() const {
  Json out = record(order_.size());
  for (int entry : order_) {
    if (entry >= 0) {
      put(out, kOps[entry].key, kOps[entry].stored_json(values_));
    } else {
      const auto& [key, value] = others_[static_cast<size_t>(-1 - entry)];
      put(out, key, value);
    }
  }
  return out;
}

SettingsValues Settings::values() const {
  MutexLock g(mu_);
  return values_;
}

std::string_view Settings::key_at(int entry) const {
  return entry >= 0 ? kOps[entry].key : std::string_view(others_[static_cast<size_t>(-1 - entry)].first);
}

std::optional<size_t> Settings::other_index(std::string_view key) const {
  for (int entry : order_)
    if (entry < 0 && others_[static_cast<size_t>(-1 - entry)].first == key) return static_cast<size_t>(-1 - entry);
  return std::nullopt;
}

Json Settings::value(std::string_view key) const {
  MutexLock g(mu_);
  if (auto i = field_index(key)) return kOps[*i].effective(values_);
  auto o = other_index(key);
  return o ? others_[*o].second : Json();
}

Json Settings::get(std::string_view key) const {
  MutexLock g(mu_);
  if (auto i = field_index(key)) return kOps[*i].stored(values_) ? kOps[*i].stored_json(values_) : Json();
  auto o = other_index(key);
  return o ? others_[*o].second : Json();
}

bool Settings::has(std::string_view key) const {
  MutexLock g(mu_);
  if (auto i = field_index(key)) return kOps[*i].stored(values_);
  return other_index(key).has_value();
}

Json Settings::snapshot() const {
  MutexLock g(mu_);
  return document();
}

bool Settings::apply_sent(const Json& sent) {
  bool changed = false;
  MutexLock g(mu_);
  for (size_t i = 0; i < kCount; ++i) {
    if (!kOps[i].accept) continue;
    const Json* v = field(sent, kOps[i].key);
    if (!v) continue;
    auto accepted = kOps[i].accept(*v);
    if (!accepted) continue;
    store_json(i, *accepted);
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
  if (!before.is_object()) return;
  MutexLock g(mu_);
  // Keys stored since are taken out ...
  for (int entry : std::vector<int>(order_)) {
    if (before.contains(key_at(entry))) continue;
    if (entry >= 0) kOps[entry].unstore(values_);
    order_.erase(std::find(order_.begin(), order_.end(), entry));
  }
  // ... and keys that differ now get their values back (a key erased since
  // goes to the end of the file).
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (auto i = field_index(it.key())) {
      if (!kOps[*i].stored(values_) || kOps[*i].stored_json(values_) != it.value()) store_json(*i, it.value());
      continue;
    }
    if (auto o = other_index(it.key())) {
      if (others_[*o].second != it.value()) others_[*o].second = it.value();
    } else {
      others_.emplace_back(it.key(), it.value());
      order_.push_back(-1 - static_cast<int>(others_.size() - 1));
    }
  }
}

std::string Settings::save_failed_text() {
  return "Настройки не сохранились: в папку «" + path_utf8(data_dir()) + "» нельзя записать";
}

void Settings::save() {
  // The snapshot is taken inside the save lock, so a later save always writes
  // a document at least as new as an earlier one.
  MutexLock g(save_mu_);
  std::string text = dump_indent1(snapshot());
  write_file_private(data_path("settings.json"), text);
}

// --- typed readers ---

std::string Settings::currency(std::string_view current_lang) const {
  std::optional<std::string> chosen = currency();
  if (chosen) return *chosen;
  return current_lang == "ru" ? "RUB" : "USD";
}

}  // namespace orv
