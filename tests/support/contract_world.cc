/*
 * Turns a test's short descriptions into the catalogue and price tables that the program's own
 * code reads. Items collect in one JSON array, which becomes a SkinDB at the first need and is
 * then kept, so items added later never reach it. Prices go into separate maps by name, and each
 * view takes copies of them. Contract inputs point into the catalogue, so the World must outlive
 * them.
 */
#include "support/contract_world.h"

#include <stdexcept>

namespace orv::test {

World::World() = default;

void World::skin(const SkinSpec& s) {
  Json item = Json::object();
  item["id"] = s.id;
  item["name"] = s.name;
  item["category"] = {{"name", "Rifles"}};
  item["rarity"] = {{"name", s.rarity}};
  item["min_float"] = s.min_float;
  item["max_float"] = s.max_float;
  item["stattrak"] = s.stattrak;
  item["souvenir"] = s.souvenir;
  Json wears = Json::array();
  for (const auto& w : s.wears) wears.push_back({{"name", w}});
  item["wears"] = wears;
  item["collections"] = Json::array({{{"id", s.collection}, {"name", s.collection_name}}});
  Json crates = Json::array();
  for (const auto& c : s.crates) crates.push_back({{"id", c}, {"name", "Crate " + c}});
  item["crates"] = crates;
  item["image"] = "https://img/" + s.id + ".png";
  dataset_.push_back(item);
}

// Such an item has no collection and is tied to the rest only by its crates. All five wears are
// listed whatever the float range.
void World::knife(const std::string& id, const std::string& name, const std::vector<std::string>& crates,
                  bool stattrak, double min_float, double max_float) {
  Json item = Json::object();
  item["id"] = id;
  item["name"] = name;
  item["category"] = {{"name", "Knives"}};
  item["rarity"] = {{"name", "Covert"}};
  item["min_float"] = min_float;
  item["max_float"] = max_float;
  item["stattrak"] = stattrak;
  item["wears"] = Json::array({{{"name", "Factory New"}}, {{"name", "Minimal Wear"}}, {{"name", "Field-Tested"}},
                               {{"name", "Well-Worn"}}, {{"name", "Battle-Scarred"}}});
  item["collections"] = Json::array();
  Json cr = Json::array();
  for (const auto& c : crates) cr.push_back({{"id", c}, {"name", "Crate " + c}});
  item["crates"] = cr;
  dataset_.push_back(item);
}

void World::market(const std::string& name, double price, long long volume) { market_[name] = {price, volume}; }

// Without a bid, one given earlier for the same name stays.
void World::listing(const std::string& name, double price, long long count, std::optional<double> bid) {
  listings_[name] = {price, count};
  if (bid) bids_[name] = *bid;
}

void World::bulk(const std::string& name, double price, bool recent) { bulk_[name] = {price, recent}; }

void World::sales(const std::string& name, SalesEntry e) { sales_[name] = e; }

const SkinDB& World::db() {
  if (!db_) {
    SkinDBOptions o;
    o.load_names = false;
    o.lang = "en";
    db_ = std::make_unique<SkinDB>(dataset_, o);
  }
  return *db_;
}

PriceView World::view(SellMode mode, double rub_per_usd) const {
  auto t = std::make_shared<PriceTables>();
  t->market = std::make_shared<MarketMap>(market_);
  t->steam_list = std::make_shared<ListingMap>(listings_);
  t->steam_bids = std::make_shared<BidMap>(bids_);
  t->steam_bulk = std::make_shared<BulkMap>(bulk_);
  t->sales = std::make_shared<SalesMap>(sales_);
  // Works on a copy, so terms keeps its values; the mode and rate passed in replace those set
  // there.
  PriceTerms tm = terms;
  tm.mode = mode;
  tm.rub_per_usd = rub_per_usd;
  return PriceView(t, tm, now);
}

ContractInput World::in(const std::string& skin_id, double flt, Variant v, std::optional<double> price) {
  const Skin* s = db().skin(skin_id);
  // Knives and gloves are looked up among the rare skins when the first lookup finds nothing.
  if (!s) s = db().rare_skins().count(skin_id) ? db().rare_skins().at(skin_id) : nullptr;
  if (!s) throw std::runtime_error("no skin " + skin_id);
  return ContractInput{s, flt, v, price};
}

std::vector<ContractInput> World::ins(int n, const std::string& skin_id, double flt, Variant v) {
  // Looks the skin up once and copies the result. n must not be negative, as the cast would make
  // it huge.
  return std::vector<ContractInput>(static_cast<size_t>(n), in(skin_id, flt, v));
}

}  // namespace orv::test
