#include "sim/world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "sim/rng.h"

namespace orv::sim {

namespace {

// Streams of one name, kept apart so that adding a field to one never shifts
// the values of another.
enum Salt : uint64_t { kSkinSalt = 1, kPriceSalt = 2, kHistorySalt = 3, kLadderSalt = 4 };

// Typical Field-Tested Steam price per rarity, for skins the price table
// does not know at all.
constexpr std::array<double, 7> kRarityLevel = {0.04, 0.09, 0.30, 1.40, 6.0, 24.0, 190.0};

// Price of a wear relative to Field-Tested.
double wear_ratio(std::string_view wear) {
  if (wear == "Factory New") return 2.0;
  if (wear == "Minimal Wear") return 1.35;
  if (wear == "Well-Worn") return 0.92;
  if (wear == "Battle-Scarred") return 0.85;
  return 1.0;
}

// Dividing by a power of ten (not multiplying by 0.01) gives the double
// nearest the decimal, so the lists read 52.3 and not 52.300000000000004.
double round_cents(double x) { return std::round(x * 100.0) / 100.0; }
double round_mills(double x) { return std::round(x * 1000.0) / 1000.0; }

using PriceTable = nlohmann::json;

std::optional<double> real_level(const PriceTable& prices, const std::string& name) {
  if (!prices.is_object()) return std::nullopt;
  auto it = prices.find(name);
  if (it == prices.end()) return std::nullopt;
  if (!it->is_number() || it->get<double>() <= 0) return std::nullopt;
  return it->get<double>() / 100.0;
}

// Geometric mean of the ratios variant/normal the price table shows for
// this skin over its wears; nullopt when it shows none.
std::optional<double> observed_ratio(const std::vector<size_t>& group, const std::vector<Item>& items,
                                     std::string_view variant, const PriceTable& prices) {
  double log_sum = 0;
  int n = 0;
  for (size_t i : group) {
    const Item& it = items[i];
    if (it.name.variant != variant || !it.real_level) continue;
    for (size_t j : group) {
      const Item& base = items[j];
      if (base.name.variant == "normal" && base.name.wear == it.name.wear) {
        if (auto p = real_level(prices, base.name.hash_name)) {
          log_sum += std::log(it.level / *p);
          ++n;
        }
      }
    }
  }
  if (n == 0) return std::nullopt;
  return std::exp(log_sum / n);
}

// Levels of the names of one skin: real where the table has them, normal
// wears derived from the skin's other wears, variants from the normal item.
void price_skin(const std::vector<size_t>& group, std::vector<Item>& items, const PriceTable& prices,
                uint64_t seed) {
  const MarketName& first = items[group.front()].name;
  Rng skin(seed, first.base, kSkinSalt);
  double skin_factor = skin.lognormal(0, 0.6);
  double st_default = first.rarity_idx == kRareIdx
                          ? skin.lognormal(std::log(1.25), 0.12)
                          : std::clamp(skin.lognormal(std::log(2.1), 0.35), 1.15, 8.0);
  double souvenir_default = std::clamp(skin.lognormal(std::log(3.0), 0.5), 1.2, 20.0);

  for (size_t i : group) {
    Item& it = items[i];
    if (auto p = real_level(prices, it.name.hash_name)) {
      it.level = *p;
      it.real_level = true;
    }
  }
  // Normal wears missing from the table: from the real wears of the skin.
  double log_sum = 0;
  int n = 0;
  for (size_t i : group) {
    const Item& it = items[i];
    if (it.name.variant == "normal" && it.real_level) {
      log_sum += std::log(it.level / wear_ratio(it.name.wear));
      ++n;
    }
  }
  double ft_level = n ? std::exp(log_sum / n) : kRarityLevel[first.rarity_idx] * skin_factor;
  for (size_t i : group) {
    Item& it = items[i];
    if (it.real_level || it.name.variant != "normal") continue;
    Rng r(seed, it.name.hash_name, kSkinSalt);
    it.level = steam_cents(ft_level * wear_ratio(it.name.wear) * r.lognormal(0, n ? 0.08 : 0.05));
  }
  // Variants missing from the table: the normal item of the same wear times
  // the skin's variant ratio.
  double st_ratio = observed_ratio(group, items, "stattrak", prices).value_or(st_default);
  double souvenir_ratio = observed_ratio(group, items, "souvenir", prices).value_or(souvenir_default);
  for (size_t i : group) {
    Item& it = items[i];
    if (it.real_level || it.name.variant == "normal") continue;
    double normal = ft_level * wear_ratio(it.name.wear);
    for (size_t j : group)
      if (items[j].name.variant == "normal" && items[j].name.wear == it.name.wear) normal = items[j].level;
    Rng r(seed, it.name.hash_name, kSkinSalt);
    double ratio = it.name.variant == "stattrak" ? st_ratio : souvenir_ratio;
    it.level = steam_cents(normal * ratio * r.lognormal(0, 0.08));
  }
}

// Everything else of one name follows from its level by its own stream.
void price_markets(Item& it, uint64_t seed) {
  Rng r(seed, it.name.hash_name, kPriceSalt);
  double level = it.level;
  double variant_depth = it.name.variant == "souvenir" ? 0.35 : it.name.variant == "stattrak" ? 0.6 : 1.0;

  it.ask = steam_cents(level * r.lognormal(0, 0.05));
  double count = 1000.0 * std::pow(level, -0.45) * r.lognormal(0, 0.5) * variant_depth;
  it.count = static_cast<int>(std::clamp(std::round(count), 1.0, 20000.0));

  double bid_share = r.uniform(0.80, 0.93);
  bool has_bid = r.chance(0.97);
  if (has_bid) {
    it.bid = std::min(it.ask, steam_cents(it.ask * bid_share));
    it.bid_qty = std::max(1, static_cast<int>(std::round(it.count * r.uniform(0.5, 3.0))));
  } else {
    r.uniform();
  }

  // Market.CSGO sells most things somewhat below Steam, some above.
  double market_factor = r.lognormal(std::log(0.9), 0.1);
  it.market_price = std::max(0.01, round_mills(level * market_factor));
  it.market_volume = std::max(1, static_cast<int>(std::round(it.count * r.uniform(0.2, 0.7))));

  it.sales_per_day = it.count * r.uniform(0.04, 0.25) * (it.name.variant == "souvenir" ? 0.5 : 1.0);
  if (r.chance(0.05)) it.sales_per_day *= 0.05;  // a thin market: few sales in a month
  it.no_history = r.chance(0.01);

  double b7 = r.lognormal(0, 0.03), b24 = r.lognormal(0, 0.04), b30 = r.lognormal(0, 0.06),
         b90 = r.lognormal(0, 0.1);
  bool sold_today = r.uniform() < it.sales_per_day;
  it.last_7d = steam_cents(level * b7);
  if (sold_today) it.last_24h = steam_cents(level * b24);
  it.last_30d = steam_cents(level * b30);
  it.last_90d = steam_cents(level * b90);
}

}  // namespace

double steam_cents(double usd) { return std::max(0.03, round_cents(usd)); }

World World::build(const Json& dataset, const PriceTable* price_levels, uint64_t seed) {
  World w;
  w.seed_ = seed;
  static const PriceTable kEmpty = PriceTable::object();
  const PriceTable* prices = &kEmpty;
  if (price_levels && price_levels->is_object()) {
    auto inner = price_levels->find("prices");
    prices = inner != price_levels->end() && inner->is_object() ? &*inner : price_levels;
  }

  for (MarketName& n : catalogue_names(dataset)) {
    Item it;
    it.name = std::move(n);
    w.items_.push_back(std::move(it));
  }

  // Names come grouped by item (variants, then wears), so one pass finds the
  // groups of one skin.
  std::vector<size_t> group;
  for (size_t i = 0; i <= w.items_.size(); ++i) {
    if (i == w.items_.size() || (!group.empty() && w.items_[i].name.base != w.items_[group[0]].name.base)) {
      if (!group.empty()) price_skin(group, w.items_, *prices, seed);
      group.clear();
    }
    if (i < w.items_.size()) group.push_back(i);
  }
  for (Item& it : w.items_) price_markets(it, seed);

  w.sorted_.reserve(w.items_.size());
  for (const Item& it : w.items_) {
    w.sorted_.push_back(&it);
    w.index_.emplace(it.name.hash_name, w.sorted_.size() - 1);
  }
  std::sort(w.sorted_.begin(), w.sorted_.end(),
            [](const Item* a, const Item* b) { return a->name.hash_name < b->name.hash_name; });
  return w;
}

const Item* World::find(std::string_view hash_name) const {
  auto it = index_.find(hash_name);
  return it == index_.end() ? nullptr : &items_[it->second];
}

std::vector<SalePoint> World::sales_history(const Item& item, double now) const {
  std::vector<SalePoint> out;
  if (item.no_history) return out;
  Rng r(seed_, item.name.hash_name, kHistorySalt);
  double trend = 0.05 * r.normal();
  double day0 = std::floor(now / 86400.0) * 86400.0;
  for (int d = 89; d >= 0; --d) {
    int sold = r.poisson(item.sales_per_day);
    if (sold == 0) continue;
    // Day-to-day drift, plus a wider spread on days of few sales.
    double drift = 1.0 + trend * (0.5 - d / 90.0);
    double sigma = 0.03 + 0.08 / std::sqrt(static_cast<double>(sold));
    double price = steam_cents(item.level * 0.97 * drift * std::max(0.7, 1.0 + sigma * r.normal()));
    out.push_back({day0 - d * 86400.0, price, sold});
  }
  return out;
}

std::vector<std::pair<double, int>> World::ladder(const Item& item) const {
  Rng r(seed_, item.name.hash_name, kLadderSalt);
  int points = std::min(item.count, 5 + static_cast<int>(r.next() % 16));
  std::vector<double> weights(points);
  double total = 0;
  for (double& x : weights) total += (x = r.uniform(0.2, 1.0));
  std::vector<std::pair<double, int>> out;
  double price = item.ask, acc = 0;
  int prev = 0;
  for (int i = 0; i < points; ++i) {
    acc += weights[i];
    int cum = i + 1 == points ? item.count : static_cast<int>(std::round(item.count * acc / total));
    cum = std::max(cum, prev + 1);
    cum = std::min(cum, item.count - (points - 1 - i));
    out.emplace_back(price, cum);
    prev = cum;
    price = round_cents(price + std::max(0.01, price * r.uniform(0.002, 0.03)));
  }
  return out;
}

}  // namespace orv::sim
