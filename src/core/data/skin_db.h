// The skin catalogue: every weapon finish, knife and glove that contracts can
// take or yield, built once at start-up from the skins dataset.
//
// Thread safety: built on one thread, then read by many without locks. A
// language change (localize) replaces the display names of the records and
// publishes a new set of name indexes atomically while others read; readers
// see the old or the new set, never a half-built one. Calls of localize are
// serialised.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/data/name_tables.h"
#include "core/data/rarity.h"
#include "core/data/skin.h"
#include "core/util/json.h"
#include "core/util/mutex.h"

namespace orv {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct Collection {
  std::string id;
  std::string name_en;
  int index = 0;
};

struct SkinDBOptions {
  bool force_refresh = false;
  // The language applied at the end of construction; "ru" when not given.
  std::optional<std::string> lang;
  // Off: no name tables are loaded (display names stay English); for
  // catalogues built from hand-made datasets in tests.
  bool load_names = true;
};

class SkinDB {
 public:
  // Loads (or downloads) the dataset and builds the catalogue.
  static std::shared_ptr<SkinDB> build(const SkinDBOptions& options = {});
  // Builds the catalogue from a parsed dataset.
  SkinDB(const Json& dataset, const SkinDBOptions& options = {});

  // Ordinary skins (no knives or gloves), in dataset order.
  const std::vector<const Skin*>& skins() const { return skins_; }
  const Skin* skin(std::string_view id) const;

  // Collections in order of first appearance.
  const std::vector<Collection>& collections() const { return collections_; }
  const Collection* collection(std::string_view id) const;
  // Display name of a collection in the current language.
  std::string collection_name(std::string_view id) const;

  // The collection's ordinary skins of a rarity, in dataset order.
  const std::vector<const Skin*>& by_coll_rarity(std::string_view coll_id, int rarity_idx) const;
  const std::vector<const Skin*>& by_coll_rarity(int coll_index, int rarity_idx) const {
    return by_coll_rarity_[coll_index * 7 + rarity_idx];
  }

  // Knives and gloves a Covert contract from the collection can yield, by
  // display name at construction.
  const std::vector<const Skin*>& rare(std::string_view coll_id) const;
  const StringMap<const Skin*>& rare_skins() const { return rare_skins_; }
  // Every record: ordinary skins, then the knives and gloves crate by crate
  // (a record filed under several crates appears once per crate).
  const std::vector<const Skin*>& all() const { return all_; }
  // Number of distinct records; Skin::index() runs from 0 to this.
  size_t record_count() const { return owned_.size(); }
  // How many market names the catalogue's records have: one per wear the
  // record exists in (one when it has no wears), times its variants
  // (StatTrak, Souvenir); a name shared by several records counts once.
  size_t market_name_count() const;

  // Outcomes of a contract whose inputs come from the collection: the rare
  // list for Covert inputs (StatTrak ones only for "stattrak"), else the
  // skins of the next rarity.
  const std::vector<const Skin*>& outputs(std::string_view coll_id, int rarity_idx,
                                          Variant variant = Variant::Normal) const;
  const std::vector<const Skin*>& outputs(int coll_index, int rarity_idx, Variant variant) const;

  // The ordinary skin with that name in English or any loaded language.
  const Skin* by_name(std::string_view name) const;

  struct NameHit {
    const Skin* skin;
    // The name that holds the query when the display name does not.
    std::optional<std::string> matched;
    // The skin's and its collection's display names, all hits of one search
    // from the same published names (a search never mixes two languages).
    std::string name;
    std::string collection;
  };
  // Ordinary skins, in catalogue order, whose names in English and in every
  // loaded language hold each word of `lower_query` (already lower-cased),
  // in any order, by the rules of name_match.h. Reads a small index of
  // compact names built with the catalogue and widened by each language
  // applied later.
  std::vector<NameHit> find_names(std::string_view lower_query) const;
  // Every name of an ordinary skin the search knows (English and each
  // loaded language), as written; empty for a skin it does not hold.
  std::vector<std::string> known_names(const Skin& skin) const;

  // --- names in the current language ---
  // Applies a language: display names of every record and collection.
  // May download the language's name table (the caller waits).
  void localize(std::string_view lang, bool force = false);
  std::optional<std::string> lang() const;
  // The record behind a market name, knives and gloves included; nullptr when none.
  const Skin* skin_by_hash(std::string_view market_name) const;
  // Brings the skin and collection names inside a stored value (scan
  // results, favourites, journal entries) into the current language, in place.
  void fix_names(Json& value) const;
  // English name of any known collection name (English or localized).
  std::optional<std::string> coll_alias(std::string_view name) const;
  // Current display name of an English collection or crate name.
  std::optional<std::string> coll_now(std::string_view english) const;

 private:
  struct Names {
    std::optional<std::string> lang;
    std::vector<std::string> collection_display;  // by collection index
    std::vector<std::string> display;             // by record index (Skin::index)
    StringMap<const Skin*> by_name;
    StringMap<std::string> coll_alias;
    StringMap<std::string> coll_now;
    StringMap<const Skin*> by_hash_base;
    // By position in skins_: every known name of the skin, compact (name_match.h), with
    // the name as written.
    std::vector<std::vector<std::pair<std::string, std::string>>> search;
  };

  void build_indexes(const Json& dataset);
  void apply_language(std::string_view lang, const NameTable& table) REQUIRES(localize_mu_);
  std::shared_ptr<const NameTable> table_for(std::string_view lang, bool force);
  void fix_value(Json& v, const Names& names) const;
  // Adds one name per skin (names_of(skin) for each, in skins_ order) to the
  // search index, skipping names it already holds.
  void add_search_names(Names& n, const std::function<std::string(const Skin&)>& name_of) const;

  std::vector<std::unique_ptr<Skin>> owned_;
  std::vector<const Skin*> skins_;
  std::vector<int> search_position_;  // by Skin::index(): the position in skins_, -1 for none
  StringMap<const Skin*> skin_index_;
  std::vector<Collection> collections_;
  StringMap<int> collection_index_;
  std::vector<std::vector<const Skin*>> by_coll_rarity_;
  std::vector<std::vector<const Skin*>> rare_;           // by collection index
  std::vector<std::vector<const Skin*>> rare_stattrak_;  // the StatTrak ones
  StringMap<const Skin*> rare_skins_;
  std::vector<const Skin*> all_;
  bool load_names_ = true;

  // Held for a whole change of language: one read-modify-publish of the
  // name indexes and the skins' display names at a time.
  Mutex localize_mu_;
  // The current name indexes: replaced whole, the pointer copied under its lock.
  mutable Mutex names_mu_;
  std::shared_ptr<const Names> names_ GUARDED_BY(names_mu_);
  std::shared_ptr<const Names> names() const {
    MutexLock g(names_mu_);
    return names_;
  }
  void publish(std::shared_ptr<const Names> n) {
    MutexLock g(names_mu_);
    names_ = std::move(n);
  }
  // Tables read during construction, so each is read (and refreshed) once.
  std::map<std::string, std::shared_ptr<const NameTable>> construction_tables_;
  bool constructing_ = true;
};

}  // namespace orv
