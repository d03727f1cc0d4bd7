#include "core/data/name_tables.h"

#include <cctype>
#include <map>

#include "core/data/data_dir.h"
#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/tasks.h"
#include "core/util/strings.h"

namespace orv {

namespace {

constexpr std::string_view kStar = "★ ";
constexpr std::string_view kSeparator = " | ";

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The tokens of a localization file with lower-cased keys, in file order; a
// later key that lower-cases to an earlier one replaces its value in place.
std::vector<std::pair<std::string, const Json*>> tokens_of(const Json& file) {
  std::vector<std::pair<std::string, const Json*>> out;
  const Json* lang = field(file, "lang");
  const Json* tokens = lang ? field(*lang, "Tokens") : nullptr;
  if (!tokens || !tokens->is_object()) throw AppError("localization file without lang.Tokens");
  std::unordered_map<std::string, size_t> seen;
  for (auto it = tokens->begin(); it != tokens->end(); ++it) {
    std::string key = lower_ascii(it.key());
    auto [pos, fresh] = seen.emplace(key, out.size());
    if (fresh)
      out.emplace_back(std::move(key), &it.value());
    else
      out[pos->second].second = &it.value();
  }
  return out;
}

fs::path table_path(std::string_view lang) { return data_path("names_" + std::string(lang) + ".json"); }

Json fetch_localization(const std::string& game_lang) {
  std::string url = service_url("LOCALIZATION") + "/csgo_" + game_lang + ".json";
  std::string body = http_get(url, 180);
  return parse_json(strip_bom(body));
}

}  // namespace

void NameMap::add(std::string english, std::string localized) {
  auto [it, fresh] = index_.emplace(english, pairs_.size());
  if (fresh)
    pairs_.emplace_back(std::move(english), std::move(localized));
  else
    pairs_[it->second].second = std::move(localized);
}

const std::string* NameMap::find(std::string_view english) const {
  auto it = index_.find(std::string(english));
  return it == index_.end() ? nullptr : &pairs_[it->second].second;
}

Json NameTable::to_json() const {
  auto map_json = [](const NameMap& m) {
    Json j = Json::object();
    for (const auto& [k, v] : m.pairs()) j[k] = v;
    return j;
  };
  return Json{{"weapon", map_json(weapon)}, {"paint", map_json(paint)}, {"coll", map_json(coll)}};
}

NameTable NameTable::from_json(const Json& j) {
  NameTable t;
  auto read = [&](const char* key, NameMap& into) {
    const Json* m = field(j, key);
    if (!m || !m->is_object()) return;
    for (auto it = m->begin(); it != m->end(); ++it)
      if (it.value().is_string()) into.add(it.key(), it.value().get<std::string>());
  };
  read("weapon", t.weapon);
  read("paint", t.paint);
  read("coll", t.coll);
  return t;
}

std::optional<std::string> game_language(std::string_view lang) {
  if (lang == "ru") return "russian";
  if (lang == "zh") return "schinese";
  return std::nullopt;
}

NameTable build_name_table(const Json& language_file, const Json& english_file) {
  auto english = tokens_of(english_file);
  std::unordered_map<std::string, const Json*> local;
  for (auto& [k, v] : tokens_of(language_file)) local[k] = v;

  NameTable table;
  auto fill = [&](NameMap& map, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
      for (const auto& [token, en] : english) {
        if (token.compare(0, prefix.size(), prefix) != 0) continue;
        if (!en->is_string()) continue;
        const std::string& en_text = en->get_ref<const std::string&>();
        if (map.contains(en_text)) continue;
        auto it = local.find(token);
        if (it == local.end() || !it->second->is_string()) continue;
        const std::string& text = it->second->get_ref<const std::string&>();
        if (trim(text).empty()) continue;
        map.add(en_text, text);
      }
    }
  };
  fill(table.weapon, {"sfui_wpnhud_", "csgo_wearable_", "csgo_item_", ""});
  fill(table.paint, {"paintkit_"});
  fill(table.coll, {"csgo_set_", "csgo_crate_", ""});
  return table;
}

namespace {

// The last download's failure of each language's name table.
class Problems {
 public:
  std::optional<std::string> get(const std::string& lang) const EXCLUDES(mu_) {
    MutexLock g(mu_);
    auto it = by_lang_.find(lang);
    if (it == by_lang_.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& lang, std::string problem) EXCLUDES(mu_) {
    MutexLock g(mu_);
    by_lang_[lang] = std::move(problem);
  }
  void clear(const std::string& lang) EXCLUDES(mu_) {
    MutexLock g(mu_);
    by_lang_.erase(lang);
  }

 private:
  mutable Mutex mu_;  // guards the map
  std::map<std::string, std::string> by_lang_ GUARDED_BY(mu_);  // language -> failure
};

Problems& problems() {
  static Problems* p = new Problems();  // never destroyed: downloads may end at exit
  return *p;
}

}  // namespace

std::optional<std::string> name_table_problem(std::string_view lang) {
  return problems().get(std::string(lang));
}

void download_name_table(std::string_view lang) {
  try {
    auto game = game_language(lang);
    if (!game) throw AppError("no name table for language " + std::string(lang));
    Json local = fetch_localization(*game);
    Json english = fetch_localization("english");
    NameTable table = build_name_table(local, english);
    write_file_atomic(table_path(lang), dump_spaced(table.to_json()));
  } catch (const std::exception& e) {
    problems().set(std::string(lang), e.what());
    throw;
  }
  problems().clear(std::string(lang));
}

std::shared_ptr<const NameTable> load_name_table(std::string_view lang, bool force) {
  if (!game_language(lang)) return std::make_shared<const NameTable>();
  fs::path path = table_path(lang);
  auto mtime = file_mtime(path);
  if (!mtime) {
    try {
      download_name_table(lang);
    } catch (const std::exception& e) {
      // No table this time; the next load tries again.
      log_failure("name table " + std::string(lang), e);
    }
  } else if (force || clock().now() - *mtime >= SKINS_MAX_AGE) {
    std::string code(lang);
    background().start("name table refresh " + code, [code] { download_name_table(code); });
  }
  auto bytes = read_file(path);
  if (!bytes) return std::make_shared<const NameTable>();
  auto parsed = try_parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return std::make_shared<const NameTable>();
  return std::make_shared<const NameTable>(NameTable::from_json(*parsed));
}

std::string ru_skin_name(std::string_view english, const NameTable& table) {
  bool star = english.substr(0, kStar.size()) == kStar;
  if (star) english.remove_prefix(kStar.size());
  std::string out(star ? kStar : "");
  auto sep = english.find(kSeparator);
  std::string_view weapon = english.substr(0, sep);
  const std::string* w = table.weapon.find(weapon);
  out += w ? std::string_view(*w) : weapon;
  if (sep != std::string_view::npos) {
    std::string_view paint = english.substr(sep + kSeparator.size());
    const std::string* p = table.paint.find(paint);
    out += kSeparator;
    out += p ? std::string_view(*p) : paint;
  }
  return out;
}

}  // namespace orv
