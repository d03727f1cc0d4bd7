// One weapon, knife or glove finish of the catalogue.
//
// Records are owned by the catalogue and shared by reference with every
// contract input and outcome. Apart from the two display names, which a
// language change replaces while other threads read them, they never change
// after construction; the display names are read and replaced under a lock
// of the record's own.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/rarity.h"
#include "core/util/json.h"
#include "core/util/mutex.h"

namespace orv {

class Skin {
 public:
  // From a dataset item and the collection it is filed under (id and name).
  // `rarity_override` replaces the item's rarity (knives and gloves become
  // "Extraordinary"). Throws AppError when the item lacks an id or a name, and
  // when its rarity is not on the ladder.
  Skin(const Json& item, std::string collection_id, std::string collection_name,
       std::optional<std::string_view> rarity_override = std::nullopt);

  const std::string& id() const { return id_; }
  // Display name in the current language.
  std::string name() const {
    MutexLock g(names_mu_);
    return name_;
  }
  void set_name(std::string display) {
    MutexLock g(names_mu_);
    name_ = std::move(display);
  }
  const std::string& rarity() const { return rarity_; }
  int rarity_idx() const { return rarity_idx_; }
  double min_float() const { return min_float_; }
  double max_float() const { return max_float_; }
  bool stattrak() const { return stattrak_; }
  bool souvenir() const { return souvenir_; }
  const std::vector<std::string>& wears() const { return wears_; }
  // Whether the item exists in the wear band of that index.
  bool has_wear(int wear_idx) const { return (wear_mask_ >> wear_idx) & 1u; }
  const std::string& collection() const { return collection_; }
  std::string collection_name() const {
    MutexLock g(names_mu_);
    return collection_name_;
  }
  void set_collection_name(std::string display) {
    MutexLock g(names_mu_);
    collection_name_ = std::move(display);
  }
  const std::optional<std::string>& image() const { return image_; }
  const std::string& name_en() const { return name_en_; }
  const std::string& coll_en() const { return coll_en_; }

  // The market name in a wear and variant: prefix ("", "StatTrak™ ",
  // "Souvenir "), the English name, " (wear)" unless the item has no wears;
  // a star in front of the name moves in front of the prefix. The wear text
  // is used as given. Throws std::invalid_argument for an unknown variant.
  std::string hash_name(std::string_view wear_name, std::string_view variant = "normal") const;
  // The same for a wear index, precomputed: no allocation.
  const std::string& market_name(int wear_idx, Variant v) const {
    return market_names_[static_cast<int>(v) * WEAR_COUNT + wear_idx];
  }

  // Position of a float inside the skin's own range (not clamped); 0 for a
  // zero range.
  double norm(double f) const {
    double range = max_float_ - min_float_;
    return range <= 0 ? 0.0 : (f - min_float_) / range;
  }
  double denorm(double n) const { return min_float_ + n * (max_float_ - min_float_); }

  // {id, name, rarity, min_float, max_float, collection (display name), image}
  Json to_dict() const;

  // Dense number of the record in the catalogue (for tables indexed by skin).
  int index() const { return index_; }
  void set_index(int i) { index_ = i; }

 private:
  std::string id_;
  mutable Mutex names_mu_;  // guards the two display names
  std::string name_ GUARDED_BY(names_mu_);
  std::string rarity_;
  int rarity_idx_ = 0;
  double min_float_ = 0.0;
  double max_float_ = 1.0;
  bool stattrak_ = false;
  bool souvenir_ = false;
  std::vector<std::string> wears_;
  unsigned wear_mask_ = 0;
  std::string collection_;
  std::string collection_name_ GUARDED_BY(names_mu_);
  std::optional<std::string> image_;
  std::string name_en_;
  std::string coll_en_;
  std::array<std::string, VARIANT_COUNT * WEAR_COUNT> market_names_;
  int index_ = -1;
};

}  // namespace orv
