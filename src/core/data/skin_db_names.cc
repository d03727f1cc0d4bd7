// The catalogue in the user's language: applying a language, finding records
// by market name and renaming stored values.
#include "core/data/skin_db.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

constexpr std::string_view kStar = "★ ";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::shared_ptr<const NameTable> SkinDB::table_for(std::string_view lang, bool force) {
  if (!load_names_ || !game_language(lang)) return std::make_shared<const NameTable>();
  if (constructing_) {
    auto it = construction_tables_.find(std::string(lang));
    if (it != construction_tables_.end()) return it->second;
  }
  return load_name_table(lang, force);
}

void SkinDB::localize(std::string_view lang, bool force) {
  MutexLock g(localize_mu_);
  auto table = table_for(lang, force);
  apply_language(lang, *table);
}

void SkinDB::apply_language(std::string_view lang, const NameTable& table) {
  auto old = names();
  auto n = std::make_shared<Names>(*old);
  auto coll_display = [&](const std::string& en) {
    const std::string* t = table.coll.find(en);
    return t ? *t : en;
  };

  for (const Skin* rec : all_) {
    auto* r = const_cast<Skin*>(rec);
    r->set_name(ru_skin_name(r->name_en(), table));
    r->set_collection_name(coll_display(r->coll_en()));
  }

  n->coll_now.clear();
  n->collection_display.assign(collections_.size(), std::string());
  for (const Collection& c : collections_) {
    std::string d = coll_display(c.name_en);
    n->collection_display[c.index] = d;
    n->coll_now[c.name_en] = d;
  }
  for (const Skin* rec : all_)
    if (!n->coll_now.contains(rec->coll_en())) n->coll_now[rec->coll_en()] = rec->collection_name();

  for (const auto& [en, display] : n->coll_now) n->coll_alias[en] = en;
  for (const auto& [en, loc] : table.coll.pairs())
    if (n->coll_now.contains(en)) n->coll_alias[loc] = en;

  n->display.assign(all_.size(), std::string());
  for (const Skin* rec : all_) n->display[static_cast<size_t>(rec->index())] = rec->name();
  for (const Skin* s : skins_) n->by_name[s->name()] = s;
  add_search_names(*n, [](const Skin& s) { return s.name(); });

  n->by_hash_base.clear();
  for (const Skin* rec : all_) n->by_hash_base[rec->name_en()] = rec;
  n->lang = std::string(lang);
  publish(std::shared_ptr<const Names>(std::move(n)));
}

std::optional<std::string> SkinDB::lang() const { return names()->lang; }

const Skin* SkinDB::skin_by_hash(std::string_view market_name) const {
  if (market_name.empty()) return nullptr;
  std::string_view rest = market_name;
  bool star = starts_with(rest, kStar);
  if (star) rest.remove_prefix(kStar.size());
  for (std::string_view prefix : {std::string_view("StatTrak™ "), std::string_view("Souvenir ")}) {
    if (starts_with(rest, prefix)) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  for (const WearBand& w : WEARS) {
    size_t suffix = w.name.size() + 3;  // " (" + name + ")"
    if (rest.size() > suffix && rest.substr(rest.size() - suffix, 2) == " (" && rest.back() == ')' &&
        rest.substr(rest.size() - suffix + 2, w.name.size()) == w.name) {
      rest.remove_suffix(suffix);
      break;
    }
  }
  std::string key = star ? std::string(kStar) + std::string(rest) : std::string(rest);
  auto names = this->names();
  auto it = names->by_hash_base.find(key);
  return it == names->by_hash_base.end() ? nullptr : it->second;
}

std::optional<std::string> SkinDB::coll_alias(std::string_view name) const {
  auto names = this->names();
  auto it = names->coll_alias.find(name);
  if (it == names->coll_alias.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SkinDB::coll_now(std::string_view english) const {
  auto names = this->names();
  auto it = names->coll_now.find(english);
  if (it == names->coll_now.end()) return std::nullopt;
  return it->second;
}

void SkinDB::fix_names(Json& value) const {
  auto names = this->names();
  fix_value(value, *names);
}

void SkinDB::fix_value(Json& v, const Names& names) const {
  if (v.is_array()) {
    for (Json& e : v) fix_value(e, names);
    return;
  }
  if (!v.is_object()) return;

  auto find_by_name = [&](const Json* name) -> const Skin* {
    if (!name || !name->is_string()) return nullptr;
    auto it = names.by_name.find(name->get_ref<const std::string&>());
    return it == names.by_name.end() ? nullptr : it->second;
  };

  const Json* skin = field(v, "skin");
  const Json* name = field(v, "name");
  if (skin && skin->is_string() && name && name->is_string()) {
    // An input or outcome row: `name` is a market name.
    if (const Skin* rec = skin_by_hash(name->get_ref<const std::string&>())) v["skin"] = rec->name();
  } else if (v.contains("variant")) {
    // A spec row: `name` is a display name in any loaded language.
    if (const Skin* rec = find_by_name(name)) v["name"] = rec->name();
  }
  if (const Skin* rec = find_by_name(field(v, "main_input"))) v["main_input"] = rec->name();
  for (const char* key : {"collection", "collection_name"}) {
    const Json* c = field(v, key);
    if (!c || !c->is_string()) continue;
    auto alias = names.coll_alias.find(c->get_ref<const std::string&>());
    if (alias == names.coll_alias.end()) continue;
    auto now = names.coll_now.find(alias->second);
    if (now != names.coll_now.end()) v[key] = now->second;
  }
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it.value().is_array() || it.value().is_object()) fix_value(it.value(), names);
}

}  // namespace orv
