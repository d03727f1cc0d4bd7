#include "core/data/skin_db.h"

#include <algorithm>
#include <unordered_set>

#include "core/data/dataset.h"
#include "core/data/data_dir.h"
#include "core/util/errors.h"
#include "core/util/fs.h"

namespace orv {

namespace {

const std::vector<const Skin*> kNone;

bool excluded_category(const Json& item) {
  const Json* cat = field(item, "category");
  auto name = cat ? as_text(field(*cat, "name")) : std::nullopt;
  return name && (*name == "Knives" || *name == "Gloves");
}

std::optional<std::string> item_rarity(const Json& item) {
  const Json* r = field(item, "rarity");
  if (!r) return std::nullopt;
  if (r->is_string()) return r->get<std::string>();
  return as_text(field(*r, "name"));
}

// An ordered set of records, one per English name (the first one filed stays).
struct CrateRecords {
  std::vector<const Skin*> records;
  std::unordered_set<std::string> names;
  void add(const Skin* s) {
    if (names.insert(s->name_en()).second) records.push_back(s);
  }
};

}  // namespace

size_t SkinDB::market_name_count() const {
  std::unordered_set<std::string_view> seen;
  size_t n = 0;
  for (const auto& rec : owned_) {
    if (!seen.insert(rec->name_en()).second) continue;
    size_t wears = 0;
    for (int w = 0; w < WEAR_COUNT; ++w) wears += rec->has_wear(w) ? 1 : 0;
    n += std::max<size_t>(wears, 1) * (1 + (rec->stattrak() ? 1 : 0) + (rec->souvenir() ? 1 : 0));
  }
  return n;
}

std::shared_ptr<SkinDB> SkinDB::build(const SkinDBOptions& options) {
  Json dataset = load_dataset(options.force_refresh);
  return std::make_shared<SkinDB>(dataset, options);
}

SkinDB::SkinDB(const Json& dataset, const SkinDBOptions& options) : load_names_(options.load_names) {
  build_indexes(dataset);

  // Name tables of every language that has one, whichever is applied, so a
  // search finds a skin by its name in any of them. Their names join the
  // look-ups.
  std::string applied = options.lang.value_or("ru");
  for (size_t i = 0; i < skins_.size(); ++i) {
    if (skins_[i]->index() < 0) continue;
    auto at = static_cast<size_t>(skins_[i]->index());
    if (search_position_.size() <= at) search_position_.resize(at + 1, -1);
    search_position_[at] = static_cast<int>(i);
  }
  auto initial = std::make_shared<Names>();
  for (const Skin* s : skins_) initial->by_name[s->name_en()] = s;
  add_search_names(*initial, [](const Skin& s) { return s.name_en(); });
  if (load_names_) {
    for (std::string lang : {"ru", "zh"}) {
      auto table = load_name_table(lang, lang == "ru" && options.force_refresh);
      construction_tables_[lang] = table;
      for (const Skin* s : skins_) initial->by_name[ru_skin_name(s->name_en(), *table)] = s;
      add_search_names(*initial, [&](const Skin& s) { return ru_skin_name(s.name_en(), *table); });
      for (const auto& [en, loc] : table->coll.pairs()) initial->coll_alias[loc] = en;
    }
  }
  publish(std::shared_ptr<const Names>(std::move(initial)));
  localize(applied, false);
  construction_tables_.clear();
  constructing_ = false;

  // The knives and gloves of each collection, by their display names in the
  // language just applied.
  rare_stattrak_.assign(collections_.size(), {});
  for (size_t ci = 0; ci < collections_.size(); ++ci) {
    auto& list = rare_[ci];
    std::vector<std::pair<std::string, const Skin*>> keyed;
    for (const Skin* s : list) keyed.emplace_back(s->name(), s);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& [name, s] : keyed) {
      list.push_back(s);
      if (s->stattrak()) rare_stattrak_[ci].push_back(s);
      rare_skins_[s->id()] = s;
    }
  }
}

void SkinDB::build_indexes(const Json& dataset) {
  StringMap<CrateRecords> crates;  // crate id -> knives and gloves filed there
  std::vector<std::string> crate_order;
  std::vector<std::vector<std::string>> coll_crates;  // by collection index, in order
  std::vector<std::unordered_set<std::string>> coll_crate_seen;

  for (const Json& item : dataset) {
    if (!item.is_object()) continue;
    if (excluded_category(item)) {
      const Json* cr = field(item, "crates");
      if (!cr || !cr->is_array() || cr->empty()) continue;
      const Json& first = (*cr)[0];
      auto first_id = as_text(field(first, "id")).value_or("");
      auto first_name = as_text(field(first, "name")).value_or("");
      auto skin = std::make_unique<Skin>(item, "rare:" + first_id, first_name, "Extraordinary");
      for (const Json& c : *cr) {
        auto cid = as_text(field(c, "id"));
        if (!cid) continue;
        auto [it, fresh] = crates.try_emplace(*cid);
        if (fresh) crate_order.push_back(*cid);
        it->second.add(skin.get());
      }
      owned_.push_back(std::move(skin));
      continue;
    }
    auto rarity = item_rarity(item);
    if (!rarity || !rarity_index(*rarity)) continue;
    const Json* colls = field(item, "collections");
    if (!colls || !colls->is_array() || colls->empty()) continue;
    const Json& coll = (*colls)[0];
    auto coll_id = as_text(field(coll, "id")).value_or("");
    auto coll_name = as_text(field(coll, "name")).value_or("");
    if (coll_name == "Limited Edition Item") continue;

    auto skin = std::make_unique<Skin>(item, coll_id, coll_name);
    const Skin* s = skin.get();
    owned_.push_back(std::move(skin));
    skin_index_[s->id()] = s;
    skins_.push_back(s);

    auto [cit, fresh] = collection_index_.try_emplace(coll_id, static_cast<int>(collections_.size()));
    if (fresh) {
      collections_.push_back(Collection{coll_id, coll_name, cit->second});
      by_coll_rarity_.resize(collections_.size() * 7);
      coll_crates.emplace_back();
      coll_crate_seen.emplace_back();
    } else {
      collections_[cit->second].name_en = coll_name;
    }
    int ci = cit->second;
    by_coll_rarity_[ci * 7 + s->rarity_idx()].push_back(s);
    if (const Json* cr = field(item, "crates"); cr && cr->is_array()) {
      for (const Json& c : *cr) {
        auto cid = as_text(field(c, "id"));
        if (cid && coll_crate_seen[ci].insert(*cid).second) coll_crates[ci].push_back(*cid);
      }
    }
  }

  all_ = skins_;
  for (const std::string& cid : crate_order)
    for (const Skin* s : crates[cid].records) all_.push_back(s);
  // Dense numbers for tables indexed by record (a knife in several crates is one record).
  for (size_t i = 0; i < owned_.size(); ++i) owned_[i]->set_index(static_cast<int>(i));

  // Gathered here (one record per English name); sorted once the language is applied.
  rare_.assign(collections_.size(), {});
  for (size_t ci = 0; ci < collections_.size(); ++ci) {
    CrateRecords set;
    for (const std::string& cid : coll_crates[ci]) {
      auto it = crates.find(cid);
      if (it == crates.end()) continue;
      for (const Skin* s : it->second.records) set.add(s);
    }
    rare_[ci] = std::move(set.records);
  }
}

const Skin* SkinDB::skin(std::string_view id) const {
  auto it = skin_index_.find(id);
  return it == skin_index_.end() ? nullptr : it->second;
}

const Collection* SkinDB::collection(std::string_view id) const {
  auto it = collection_index_.find(id);
  return it == collection_index_.end() ? nullptr : &collections_[it->second];
}

std::string SkinDB::collection_name(std::string_view id) const {
  const Collection* c = collection(id);
  if (!c) return std::string(id);
  auto names = this->names();
  return names->collection_display[c->index];
}

const std::vector<const Skin*>& SkinDB::by_coll_rarity(std::string_view coll_id, int rarity_idx) const {
  const Collection* c = collection(coll_id);
  if (!c || rarity_idx < 0 || rarity_idx > 6) return kNone;
  return by_coll_rarity_[c->index * 7 + rarity_idx];
}

const std::vector<const Skin*>& SkinDB::rare(std::string_view coll_id) const {
  const Collection* c = collection(coll_id);
  return c ? rare_[c->index] : kNone;
}

const std::vector<const Skin*>& SkinDB::outputs(std::string_view coll_id, int rarity_idx, Variant variant) const {
  const Collection* c = collection(coll_id);
  if (!c) return kNone;
  return outputs(c->index, rarity_idx, variant);
}

const std::vector<const Skin*>& SkinDB::outputs(int coll_index, int rarity_idx, Variant variant) const {
  if (rarity_idx == RARE_IDX - 1) return variant == Variant::StatTrak ? rare_stattrak_[coll_index] : rare_[coll_index];
  if (rarity_idx < 0 || rarity_idx + 1 > 6) return kNone;
  return by_coll_rarity_[coll_index * 7 + rarity_idx + 1];
}

const Skin* SkinDB::by_name(std::string_view name) const {
  auto names = this->names();
  auto it = names->by_name.find(name);
  return it == names->by_name.end() ? nullptr : it->second;
}

}  // namespace orv
