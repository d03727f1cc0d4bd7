// A small hand-made market world for evaluation and scanner tests: a
// catalogue built from items the test describes and price maps it fills.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/calc/contract_input.h"
#include "core/data/skin_db.h"
#include "core/prices/selection.h"
#include "core/prices/tables.h"

namespace orv::test {

struct SkinSpec {
  std::string id;
  std::string name;
  std::string rarity;  // "Mil-Spec Grade", ... ; knives and gloves are added with knife()
  std::string collection = "set-a";
  std::string collection_name = "The A Collection";
  double min_float = 0.0;
  double max_float = 1.0;
  bool stattrak = true;
  bool souvenir = false;
  std::vector<std::string> crates;  // crate ids
  std::vector<std::string> wears = {"Factory New", "Minimal Wear", "Field-Tested", "Well-Worn", "Battle-Scarred"};
};

class World {
 public:
  World();
  void skin(const SkinSpec& s);
  // A knife or glove item filed under the given crates.
  void knife(const std::string& id, const std::string& name, const std::vector<std::string>& crates,
             bool stattrak = true, double min_float = 0.0, double max_float = 1.0);

  // Prices by market name.
  void market(const std::string& name, double price, long long volume = 100);
  void listing(const std::string& name, double price, long long count = 100, std::optional<double> bid = std::nullopt);
  void bulk(const std::string& name, double price, bool recent = true);
  void sales(const std::string& name, SalesEntry e);

  // Builds the catalogue (English names only) once the items are in.
  const SkinDB& db();
  // A view of the maps as they are now, with default fees and the given mode.
  PriceView view(SellMode mode = SellMode::history, double rub_per_usd = 0) const;

  ContractInput in(const std::string& skin_id, double flt, Variant v = Variant::Normal,
                   std::optional<double> price = std::nullopt);
  // n copies.
  std::vector<ContractInput> ins(int n, const std::string& skin_id, double flt, Variant v = Variant::Normal);

  double now = 1.7e9;
  PriceTerms terms;

 private:
  Json dataset_ = Json::array();
  std::unique_ptr<SkinDB> db_;
  MarketMap market_;
  ListingMap listings_;
  BidMap bids_;
  BulkMap bulk_;
  SalesMap sales_;
};

}  // namespace orv::test
