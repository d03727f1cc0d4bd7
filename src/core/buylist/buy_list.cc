#include "core/buylist/buy_list.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/buylist/cheapest_set.h"
#include "core/data/rarity.h"
#include "core/util/errors.h"

namespace orv::buylist {

namespace {

constexpr double kRangeTolerance = 1e-09;

// Where a market name's listings go: its skin, variant, wear and slot.
struct Wanted {
  const Skin* skin = nullptr;
  Variant variant = Variant::Normal;
  int wear = 0;
  size_t slot = 0;
};

// The current segment of the contract: the one its average lies in. Prices
// play no part in where segments begin and end, so the inputs are priced at
// 0 here and a contract without list prices still gets its window.
std::pair<double, double> current_window(const SkinDB& db, const PriceBook& book,
                                         const std::vector<ContractInput>& inputs, const EvalOptions& eval) {
  std::vector<ContractInput> unpriced = inputs;
  for (ContractInput& in : unpriced) in.price = 0.0;
  EvalOptions o = eval;
  o.live = {};
  ContractResult r = evaluate(db, book.view(), unpriced, o);
  for (const Segment& s : r.segments)
    if (s.current) return {s.lo, s.hi};
  return {r.norm_floor, r.norm_limit};
}

std::string slot_key(const ContractInput& in, bool substitutes) {
  if (!substitutes) return in.skin->market_name(wear_index(in.flt), in.variant);
  return in.skin->collection() + "\n" + std::string(variant_word(in.variant));
}

bool has_variant(const Skin& s, Variant v) {
  return v == Variant::Normal || (v == Variant::StatTrak && s.stattrak()) || (v == Variant::Souvenir && s.souvenir());
}

// The names every slot takes listings of, in order of first occurrence.
void plan_slots(const SkinDB& db, const std::vector<ContractInput>& inputs, bool substitutes, std::vector<Slot>& slots,
                std::vector<std::string>& names, std::unordered_map<std::string, Wanted>& wanted) {
  std::vector<std::string> keys;
  auto want = [&](const Skin& s, Variant v, int wear, size_t slot) {
    const std::string& name = s.market_name(wear, v);
    if (wanted.emplace(name, Wanted{&s, v, wear, slot}).second) names.push_back(name);
  };
  for (const ContractInput& in : inputs) {
    std::string key = slot_key(in, substitutes);
    size_t slot = std::find(keys.begin(), keys.end(), key) - keys.begin();
    if (slot == keys.size()) {
      keys.push_back(key);
      slots.push_back(Slot{in.skin->market_name(wear_index(in.flt), in.variant), 0, 0, {}});
    }
    ++slots[slot].count;
    want(*in.skin, in.variant, wear_index(in.flt), slot);
    if (!substitutes) continue;
    // Another skin of the collection and rarity, at the same place in its
    // own float range, in the wear that place falls in.
    const double n = in.skin->norm(in.flt);
    for (const Skin* s : db.by_coll_rarity(in.skin->collection(), in.skin->rarity_idx())) {
      if (!has_variant(*s, in.variant)) continue;
      const int wear = wear_index(s->denorm(n));
      if (s->has_wear(wear)) want(*s, in.variant, wear, slot);
    }
  }
}

// A listing of a wanted name is usable when it has an id and a float inside
// its skin's range and its name's wear.
void add_listing(std::vector<Slot>& slots, const Wanted& w, const std::string& name, std::string market,
                 const std::string& id, std::optional<double> flt, double price, double read_at,
                 std::set<std::pair<std::string, std::string>>& seen) {
  if (id.empty() || !flt || price <= 0) return;
  const double f = *flt;
  if (f < w.skin->min_float() - kRangeTolerance || f > w.skin->max_float() + kRangeTolerance) return;
  if (wear_index(f) != w.wear) return;
  if (!seen.emplace(market, id).second) return;
  Listing l;
  l.market = std::move(market);
  l.id = id;
  l.name = name;
  l.skin = w.skin;
  l.variant = w.variant;
  l.flt = f;
  l.norm = w.skin->norm(f);
  l.price = price;
  l.read_at = read_at;
  slots[w.slot].pool.push_back(std::move(l));
}

std::vector<Listing> gather(const std::vector<Slot>& slots, const Selection& sel) {
  std::vector<Listing> out;
  for (size_t g = 0; g < slots.size() && g < sel.picks.size(); ++g) {
    std::vector<Listing> picked;
    for (size_t i : sel.picks[g]) picked.push_back(slots[g].pool[i]);
    std::stable_sort(picked.begin(), picked.end(), [](const Listing& a, const Listing& b) { return a.price < b.price; });
    out.insert(out.end(), picked.begin(), picked.end());
  }
  return out;
}

}  // namespace

void choose(BuyList& list, const std::optional<double>& budget) {
  std::vector<Group> groups;
  for (Slot& slot : list.slots) {
    slot.found = slot.pool.size();
    Group g;
    g.count = slot.count;
    for (const Listing& l : slot.pool) {
      g.price.push_back(l.price);
      g.weight.push_back(l.norm);
    }
    groups.push_back(std::move(g));
  }
  const double n = static_cast<double>(list.inputs);
  const double lo = list.window_lo > 0 ? n * (list.window_lo + WINDOW_MARGIN) : -1.0;
  const double hi = list.window_hi < 1 ? n * (list.window_hi - WINDOW_MARGIN) : n + 1.0;
  list.filled = false;
  list.over_budget = false;
  bool short_of_listings = false;
  for (const Slot& slot : list.slots) short_of_listings = short_of_listings || slot.found < slot.count;

  Selection sel;
  if (short_of_listings) {
    list.problem = "short";
    sel = cheapest_any(groups);
  } else if (auto best = cheapest_within(groups, lo, hi)) {
    sel = std::move(*best);
    list.filled = true;
    list.problem.clear();
    if (budget && *budget > 0 && sel.total > *budget) {
      list.over_budget = true;
      list.problem = "budget";
    }
  } else {
    list.problem = "window";
    Selection lightest = extreme_weight(groups, true);
    sel = lightest.weight_sum > hi ? lightest : extreme_weight(groups, false);
  }
  list.chosen = gather(list.slots, sel);
  list.total = 0;
  double norm_sum = 0;
  for (const Listing& l : list.chosen) {
    list.total += l.price;
    norm_sum += l.norm;
  }
  list.avg_norm = list.chosen.empty() ? 0 : norm_sum / static_cast<double>(list.chosen.size());
}

BuyList build_buy_list(const SkinDB& db, PriceBook& book, const std::vector<ContractInput>& inputs,
                       const Options& options) {
  BuyList list;
  list.inputs = inputs.size();
  std::tie(list.window_lo, list.window_hi) = current_window(db, book, inputs, options.eval);

  std::vector<std::string> names;
  std::unordered_map<std::string, Wanted> wanted;
  plan_slots(db, inputs, options.substitutes, list.slots, names, wanted);

  const bool market = !book.market_key().empty();
  const bool csfloat = !book.csfloat_key().empty();
  if (!market && !csfloat)
    throw RouteError(400, "Для покупки нужен ключ Market.CSGO или CSFloat. Добавь его в «Настройках».");
  const size_t market_requests = market ? (names.size() + MARKET_OFFERS_CHUNK - 1) / MARKET_OFFERS_CHUNK : 0;
  const size_t planned = market_requests + (csfloat ? names.size() : 0);
  size_t done = 0;
  auto step = [&] {
    if (options.progress) options.progress(done, planned);
  };
  std::set<std::pair<std::string, std::string>> seen;
  bool market_read = false, csfloat_read = false;

  if (market) {
    step();
    try {
      ByName<std::vector<MarketOffer>> offers = book.fetch_market_offers(names);
      auto held = book.market_offers();
      for (const std::string& name : names) {
        auto it = offers.find(name);
        if (it == offers.end()) continue;
        const MarketOffers* entry = find_entry(*held, name);
        const double read_at = entry ? entry->ts : 0;
        for (const MarketOffer& o : it->second)
          add_listing(list.slots, wanted.at(name), name, "market", o.id, o.flt, o.price, read_at, seen);
      }
      market_read = true;
    } catch (const Cancelled&) {
      throw;
    } catch (const AppError& e) {
      list.errors.emplace_back(e.what());
    }
    done += market_requests;
  }
  if (csfloat) {
    for (const std::string& name : names) {
      step();
      const Wanted& w = wanted.at(name);
      try {
        FloatListings got = book.csfloat_listings(name, std::nullopt, std::nullopt, LISTINGS_PER_NAME);
        for (size_t i = 0; i < got.prices.size(); ++i)
          add_listing(list.slots, w, name, "csfloat", i < got.ids.size() ? got.ids[i] : "",
                      i < got.floats.size() ? got.floats[i] : std::nullopt, got.prices[i], got.ts, seen);
        csfloat_read = true;
      } catch (const Cancelled&) {
        throw;
      } catch (const AppError& e) {
        // One failure (a rate limit, a refused key) ends CSFloat for this list.
        list.errors.emplace_back(e.what());
        break;
      }
      ++done;
    }
  }
  if (!market_read && !csfloat_read && !list.errors.empty()) throw RouteError(502, list.errors.front());

  choose(list, options.budget);
  if (list.filled) {
    std::vector<ContractInput> bought;
    for (const Listing& l : list.chosen) bought.push_back(ContractInput{l.skin, l.flt, l.variant, l.price});
    EvalOptions o = options.eval;
    o.live = {};
    list.result = evaluate_full(db, book.view(), bought, o);
  }
  return list;
}

}  // namespace orv::buylist
