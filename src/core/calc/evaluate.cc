#include <algorithm>
#include <set>

#include "core/calc/evaluation.h"
#include "core/calc/segments.h"
#include "core/calc/wear_edges.h"
#include "core/data/doppler.h"
#include "core/prices/ladder.h"
#include "core/util/errors.h"

namespace orv {

namespace {

// Allowance for rounding at the ends of a skin's float range: with a maximum of 0.08, a float of
// 0.0800000005 passes and 0.08000001 does not.
constexpr double kFloatTolerance = 1e-09;

// Market name -> prices waiting to be taken, cheapest first.
struct Queue {
  std::string_view name;
  // Never empty, and at least as long as the number of inputs of this name without an own price,
  // so those inputs cannot run it dry.
  std::vector<double> prices;
  QuoteSource source = QuoteSource::market;
  size_t next = 0;
};

template <class Map>
const typename Map::mapped_type* find_in(const Map* m, std::string_view key) {
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

// The contract as checked: its rarity, its size and the outcome variant.
struct Checked {
  int rarity = 0;
  int size = 0;
  Variant outcome_variant = Variant::Normal;
};

// The checks of the whole contract, in the order the game makes them.
Checked check_inputs(const std::vector<ContractInput>& inputs) {
  Checked c;
  if (inputs.empty())
    throw ContractError("В контракте нет скинов: нужно 10 скинов одной редкости (тайных — 5)");
  std::set<int> rarities;
  for (const auto& in : inputs) rarities.insert(in.skin->rarity_idx());
  if (rarities.size() != 1) throw ContractError("Все скины должны быть одной редкости");
  c.rarity = *rarities.begin();
  if (c.rarity >= RARE_IDX) throw ContractError("Ножи и перчатки в контракт класть нельзя");
  c.size = contract_size(c.rarity);
  if (static_cast<int>(inputs.size()) != c.size) {
    std::string msg = "Нужно ровно " + std::to_string(c.size) + " скинов";
    if (c.size == 5) msg += " (тайные меняются по 5 на нож или перчатки)";
    throw ContractError(msg);
  }
  if (c.size == 5)
    for (const auto& in : inputs)
      if (in.variant == Variant::Souvenir) throw ContractError("Сувенирные скины на нож обменять нельзя");
  size_t stattrak = 0;
  for (const auto& in : inputs) stattrak += in.variant == Variant::StatTrak;
  if (stattrak != 0 && stattrak != inputs.size())
    throw ContractError("StatTrak нельзя смешивать с обычными скинами");
  c.outcome_variant = stattrak == inputs.size() ? Variant::StatTrak : Variant::Normal;
  return c;
}

// Live price queues per market name of the inputs without an own price.
std::vector<Queue> build_queues(const std::vector<ContractInput>& inputs, const EvalOptions& opt,
                                std::set<std::string>& short_names) {
  std::vector<std::pair<std::string_view, long long>> counts;
  for (const auto& in : inputs) {
    // An input with its own price takes no offer, so it must not raise the number of offers wanted
    // for its name.
    if (in.price) continue;
    std::string_view name = in.skin->market_name(wear_index(in.flt), in.variant);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it == counts.end())
      counts.emplace_back(name, 1);
    else
      ++it->second;
  }
  const LadderMap* ladders = opt.live.ladders;
  const MarketListMap* lists = opt.live.market_lists;
  bool steam_side = opt.buy == Source::steam || opt.buy == Source::best;
  bool market_side = opt.buy == Source::market || opt.buy == Source::best;

  std::vector<Queue> queues;
  for (const auto& [name, n] : counts) {
    std::vector<std::pair<QuoteSource, std::vector<double>>> candidates;
    if (ladders && !ladders->empty() && steam_side) {
      const auto* ladder = find_in(ladders, name);
      if (ladder && !ladder->empty()) candidates.emplace_back(QuoteSource::steam, ladder_take(*ladder, n));
    }
    const std::vector<double>* list = find_in(lists, name);
    if (lists && market_side && list) {
      // No more than n offers are taken from the front of the list, or the whole list if it is
      // shorter.
      std::vector<double> first(list->begin(), list->begin() + std::min<size_t>(list->size(), n));
      candidates.emplace_back(QuoteSource::market, std::move(first));
    }
    // Empty candidates must go before the comparison, which reads the last price of each one.
    std::erase_if(candidates, [](const auto& c) { return c.second.empty(); });
    if (candidates.empty()) {
      // The offer list was there but empty, so the name is reported as short; it gets no queue,
      // and its inputs fall back to an ordinary quote.
      if (lists && opt.buy == Source::market && list) short_names.insert(std::string(name));
      continue;
    }
    // Cost of n items when a short list is topped up at its last price, so that lists of different
    // length compare fairly. For n = 3 and prices 1.0 and 1.2 it is 2.2 + 1 × 1.2 = 3.4.
    auto filled = [count = n](const std::vector<double>& p) {
      double total = 0;
      for (double x : p) total += x;
      return total + static_cast<double>(count - static_cast<long long>(p.size())) * p.back();
    };
    size_t best = 0;
    // The strict comparison leaves a tie with the earlier candidate, which is the Steam ladder
    // when both sides are present.
    for (size_t i = 1; i < candidates.size(); ++i)
      if (filled(candidates[i].second) < filled(candidates[best].second)) best = i;
    auto& [source, prices] = candidates[best];
    if (static_cast<long long>(prices.size()) < n) {
      short_names.insert(std::string(name));
      // The same top-up that the comparison assumed: 1.0, 1.2 becomes 1.0, 1.2, 1.2 for three
      // inputs.
      prices.resize(n, prices.back());
    }
    queues.push_back(Queue{name, std::move(prices), source, 0});
  }
  return queues;
}

// The result's header: what was asked and how the price book prices it.
ContractResult start_result(const Checked& c, const PriceView& prices, const EvalOptions& opt) {
  ContractResult r;
  r.rarity_in = c.rarity;
  r.stattrak = c.outcome_variant == Variant::StatTrak;
  r.rare_out = c.size == 5;
  r.buy = opt.buy;
  r.sell = opt.sell;
  const SellMode book_mode = prices.terms().mode;
  const SellMode asked = opt.sell_mode.value_or(book_mode);
  r.sell_mode = std::string(to_word(asked));
  r.preliminary = asked == SellMode::ask && book_mode == SellMode::history &&
                  (opt.sell == Source::steam || opt.sell == Source::best);
  r.premium_used = opt.live.premiums && !opt.live.premiums->empty();
  return r;
}

// The per-input checks that follow the contract's: the float inside the
// skin's range and a collection that yields something.
void check_input(const SkinDB& db, const Skin& s, double f, const Checked& c) {
  if (!(f >= s.min_float() - kFloatTolerance && f <= s.max_float() + kFloatTolerance))
    throw ContractError("Float " + format_number(f) + " вне диапазона " + s.name() + " (" +
                        format_number(s.min_float()) + "–" + format_number(s.max_float()) + ")");
  if (db.outputs(s.collection(), c.rarity, c.outcome_variant).empty()) {
    if (c.size == 10)
      throw ContractError("В коллекции " + s.collection_name() + " нет скинов редкости выше, " + s.name() +
                          " класть нельзя");
    // A case whose knives or gloves have no StatTrak versions (the gloves of
    // the Glove Case) is still a case: only the StatTrak contract has nothing.
    if (c.outcome_variant == Variant::StatTrak && !db.outputs(s.collection(), c.rarity, Variant::Normal).empty())
      throw ContractError(s.name() + ": у ножей и перчаток этого кейса нет версий StatTrak™, StatTrak-контракт ничего не даст — "
                                     "обычные скины обменять можно");
    throw ContractError(s.name() + ": коллекция не из кейса, ножа за неё не дадут");
  }
}

// One input's price: its own, the next of its name's queue, or the buy
// quote; then the float premium and the buy-order fit.
void price_input(InputRow& row, std::string_view name, const ContractInput& in, std::vector<Queue>& queues,
                 const Selector& sel, const EvalOptions& opt) {
  const Skin& s = *row.skin;
  Queue* queue = nullptr;
  if (!in.price)
    for (Queue& q : queues)
      if (q.name == name && q.next < q.prices.size()) queue = &q;
  if (in.price) {
    row.price = *in.price;
    row.source = QuoteSource::own;
  } else if (queue) {
    row.price = queue->prices[queue->next++];
    row.source = queue->source;
  } else if (auto quote = opt.quotes ? opt.quotes->buy(s, row.wear, in.variant, opt.buy) : sel.buy(name, opt.buy)) {
    row.price = quote->price;
    row.source = quote->source;
  } else {
    throw ContractError("Нет цены на " + std::string(name));
  }

  if (row.source != QuoteSource::own) {
    if (const InputPremium* prem = find_in(opt.live.premiums, name)) {
      row.premium = *prem;
      bool lists_given = opt.live.market_lists != nullptr;
      if (prem->factor && *prem->factor != 0 && !(row.source == QuoteSource::market && lists_given))
        row.price *= *prem->factor;
    }
  }
  if (row.source == QuoteSource::steam_order) {
    row.order_price = row.price;
    row.bid_info = sel.bid_info(name);
    if (const FitRecord* fit = find_in(opt.live.fits, name)) {
      row.fit = *fit;
      if (fit->factor != 0) row.price *= fit->factor;
    }
  }
}

// Collection id -> inputs from it, in order of first occurrence.
using CollectionCounts = std::vector<std::pair<std::string_view, int>>;

// Checks and prices every input in input order, so that a message names the
// first failing input; adds up the cost and the average normalised float.
CollectionCounts price_inputs(const SkinDB& db, const PriceView& prices, const std::vector<ContractInput>& inputs,
                              const EvalOptions& opt, const Checked& c, std::vector<Queue>& queues,
                              ContractResult& r) {
  const Selector sel = prices.sel();
  double norm_sum = 0;
  CollectionCounts coll_counts;
  r.inputs.reserve(inputs.size());
  const ContractInput* checked = nullptr;  // the last input checked
  for (const ContractInput& in : inputs) {
    const Skin& s = *in.skin;
    double f = in.flt;
    // A repeat of the input before (ten of one skin) passes as it did.
    if (!checked || checked->skin != in.skin || !(checked->flt == f)) check_input(db, s, f, c);
    checked = &in;
    InputRow row;
    row.skin = &s;
    row.wear = wear_index(f);
    const std::string& name = s.market_name(row.wear, in.variant);
    if (opt.texts) {
      row.name = name;
      row.skin_name = s.name();
      row.collection = s.collection_name();
    }
    row.variant = in.variant;
    row.flt = f;
    price_input(row, name, in, queues, sel, opt);
    r.cost += row.price;
    norm_sum += s.norm(f);
    auto it = std::find_if(coll_counts.begin(), coll_counts.end(),
                           [&](const auto& cc) { return cc.first == s.collection(); });
    if (it == coll_counts.end())
      coll_counts.emplace_back(s.collection(), 1);
    else
      ++it->second;
    r.inputs.push_back(std::move(row));
  }
  r.avg_norm = norm_sum / c.size;
  return coll_counts;
}

// Outcomes: each collection yields with its share of the inputs, and within
// it every outcome is equally likely; a skin in two pools is one row.
void build_outcomes(const SkinDB& db, const PriceView& prices, const EvalOptions& opt, const Checked& c,
                    const CollectionCounts& coll_counts, ContractResult& r) {
  const Selector sel = prices.sel();
  const Averages32 avg32 = averages32(r.inputs);
  for (const auto& [coll, n] : coll_counts) {
    const auto& pool = db.outputs(coll, c.rarity, c.outcome_variant);
    double p = static_cast<double>(n) / c.size / static_cast<double>(pool.size());
    for (const Skin* o : pool) {
      auto seen = std::find_if(r.outputs.begin(), r.outputs.end(), [&](const OutcomeRow& x) { return x.skin->id() == o->id(); });
      if (seen != r.outputs.end()) {
        seen->prob += p;
        continue;
      }
      OutcomeRow row;
      row.skin = o;
      row.prob = p;
      row.flt = output_float(*o, r.avg_norm);
      row.wear = wear_index(row.flt);
      row.edge_wears = edge_wears(*o, row.flt, row.wear, avg32);
      const std::string& name = o->market_name(row.wear, c.outcome_variant);
      if (opt.texts) {
        row.name = name;
        row.skin_name = o->name();
        row.collection = o->collection_name();
      }
      row.quote = opt.quotes ? opt.quotes->sell(*o, row.wear, c.outcome_variant, opt.sell, opt.sell_mode)
                             : sel.sell(name, opt.sell, opt.sell_mode);
      row.thin = row.quote && row.quote->volume < 20;
      row.illiquid = row.quote && row.quote->volume < opt.min_out_volume;
      const SalesEntry* e = opt.quotes ? opt.quotes->sales(*o, row.wear, c.outcome_variant)
                                       : find_entry(*prices.tables().sales, name);
      if (e) row.sales = *e;
      r.outputs.push_back(std::move(row));
    }
  }
}

// Orders the outcomes by net value and adds up the expected value, the
// chance of profit, the profit and the return.
void value_outcomes(const Checked& c, ContractResult& r) {
  std::stable_sort(r.outputs.begin(), r.outputs.end(), [](const OutcomeRow& a, const OutcomeRow& b) {
    return a.net().value_or(0.0) > b.net().value_or(0.0);
  });
  for (OutcomeRow& o : r.outputs) {
    if (!o.quote) r.missing.push_back(o.skin->market_name(o.wear, c.outcome_variant));
    o.value = (!o.quote || o.illiquid) ? 0.0 : o.quote->net;
    r.ev += o.prob * o.value;
  }
  for (const OutcomeRow& o : r.outputs)
    if (o.value > r.cost) r.p_profit += o.prob;
  r.profit = r.ev - r.cost;
  r.roi = r.cost != 0 ? r.ev / r.cost - 1 : 0.0;
}

// For outcomes on a wear edge, the value of the worst wear the game may
// give, counted as the expected value counts a value.
void value_edge_wears(const PriceView& prices, const EvalOptions& opt, const Checked& c, ContractResult& r) {
  const Selector sel = prices.sel();
  for (OutcomeRow& o : r.outputs) {
    if (o.edge_wears.empty()) continue;
    const int worse = o.edge_wears.back();
    if (worse == o.wear) {
      o.edge_worse_value = o.value;
      continue;
    }
    auto quote = opt.quotes ? opt.quotes->sell(*o.skin, worse, c.outcome_variant, opt.sell, opt.sell_mode)
                            : sel.sell(o.skin->market_name(worse, c.outcome_variant), opt.sell, opt.sell_mode);
    o.edge_worse_value = (quote && quote->volume >= opt.min_out_volume) ? quote->net : 0.0;
  }
}

// An outcome whose finish has phases gets one row per phase, with the
// phase's share of its probability. Where CSFloat listings with paint
// indexes are given for the name, a phase is priced apart: the outcome's net
// times the phase's cheapest listing over the name's cheapest (the name's
// price is its cheapest phase's). Elsewhere the price is blind to phases.
void split_phases(const EvalOptions& opt, const Checked& c, ContractResult& r) {
  for (OutcomeRow& o : r.outputs) {
    const std::vector<DopplerPhase>* phases = phases_of(*o.skin);
    if (!phases) continue;
    const std::vector<PhaseListing>* listings =
        find_in(opt.live.phase_listings, o.skin->market_name(o.wear, c.outcome_variant));
    std::optional<double> name_min;
    if (listings)
      for (const PhaseListing& l : *listings)
        if (l.price > 0 && (!name_min || l.price < *name_min)) name_min = l.price;
    for (const DopplerPhase& ph : *phases) {
      PhaseRow row;
      row.phase = &ph;
      row.prob = o.prob * ph.odds;
      std::optional<double> phase_min;
      if (listings)
        for (const PhaseListing& l : *listings)
          if (l.price > 0 && ph.has_paint_index(l.paint_index) && (!phase_min || l.price < *phase_min))
            phase_min = l.price;
      if (o.quote && name_min && phase_min) row.net = o.quote->net * (*phase_min / *name_min);
      row.value = row.net && !o.illiquid ? *row.net : o.value;
      o.phases.push_back(row);
    }
  }
}

// The main input: the first input of the collection with the most inputs
// (the first such collection on a tie). Also marks a mixed contract.
const Skin& find_main_input(const CollectionCounts& coll_counts, ContractResult& r) {
  std::string_view main_coll = coll_counts.front().first;
  int most = 0;
  for (const auto& [coll, n] : coll_counts)
    if (n > most) {
      most = n;
      main_coll = coll;
    }
  const Skin* main_skin = nullptr;
  std::set<const Skin*> distinct;
  for (const InputRow& row : r.inputs) {
    if (!main_skin && row.skin->collection() == main_coll) main_skin = row.skin;
    distinct.insert(row.skin);
  }
  r.main_input = main_skin->name();
  r.mixed = coll_counts.size() > 1 || distinct.size() > 1;
  return *main_skin;
}

// The segments, the safe window and the input rows' float bounds.
void add_float_windows(const PriceView& prices, const EvalOptions& opt, const Checked& c, const Skin& main_skin,
                       ContractResult& r) {
  SegmentQuery q;
  q.sell = opt.sell;
  q.outcome_variant = c.outcome_variant;
  q.cost = r.cost;
  q.min_out_volume = opt.min_out_volume;
  q.sell_mode = opt.sell_mode;
  q.buy = opt.buy;
  q.quotes = opt.quotes;
  q.wear_lists = opt.texts;
  r.segments = float_segments(r.outputs, r.inputs, prices, q);
  SafeWindow w = apply_safe_window(r.segments, r.avg_norm, r.cost, r.p_profit, r.inputs, main_skin);
  r.norm_floor = w.norm_floor;
  r.norm_limit = w.norm_limit;
  r.safe = w.safe;
  apply_hold_ranges(r.inputs, r.norm_floor, r.norm_limit);
}

// The flags of the live data used.
void mark_live_data(const EvalOptions& opt, const std::set<std::string>& short_names, ContractResult& r) {
  if (opt.live.market_lists)
    for (const InputRow& row : r.inputs)
      if (row.source == QuoteSource::market) r.market_float_used = true;
  r.ladder_short.assign(short_names.begin(), short_names.end());
}

}  // namespace

Json sales_brief(const PriceView& prices, std::string_view name) {
  const SalesEntry* e = find_entry(*prices.tables().sales, name);
  return sales_brief(e ? std::optional<SalesEntry>(*e) : std::nullopt);
}

Json sales_brief(const std::optional<SalesEntry>& e) {
  if (!e) return Json();
  // A known absence of sales is kept apart from having no entry at all, which gives null above.
  if (e->none) return Json{{"none", true}};
  auto opt = [](const std::optional<double>& x) { return x ? Json(*x) : Json(); };
  Json j = Json::object();
  j["n7"] = e->d7.n;
  j["m7"] = opt(e->d7.median);
  j["n30"] = e->d30.n;
  j["m30"] = opt(e->d30.median);
  j["min30"] = opt(e->d30.min);
  j["max30"] = opt(e->d30.max);
  j["last_sale"] = opt(e->last_sale);
  return j;
}

ContractResult evaluate(const SkinDB& db, const PriceView& prices, const std::vector<ContractInput>& inputs,
                        const EvalOptions& opt) {
  const Checked checked = check_inputs(inputs);
  ContractResult r = start_result(checked, prices, opt);

  std::set<std::string> short_names;
  std::vector<Queue> queues = build_queues(inputs, opt, short_names);
  r.ladder_used = !queues.empty();

  const CollectionCounts coll_counts = price_inputs(db, prices, inputs, opt, checked, queues, r);
  build_outcomes(db, prices, opt, checked, coll_counts, r);
  value_outcomes(checked, r);
  value_edge_wears(prices, opt, checked, r);
  split_phases(opt, checked, r);

  const Skin& main_skin = find_main_input(coll_counts, r);
  add_float_windows(prices, opt, checked, main_skin, r);
  mark_live_data(opt, short_names, r);
  return r;
}

void fill_texts(ContractResult& r, const DisplayNames* known) {
  const Variant out = r.stattrak ? Variant::StatTrak : Variant::Normal;
  auto display = [&](const Skin& s, std::string& name, std::string& collection) {
    const size_t i = static_cast<size_t>(s.index());
    if (known && i < known->size() && (*known)[i].known) {
      name = (*known)[i].name;
      collection = (*known)[i].collection;
    } else {
      name = s.name();
      collection = s.collection_name();
    }
  };
  for (InputRow& row : r.inputs) {
    row.name = row.skin->market_name(row.wear, row.variant);
    display(*row.skin, row.skin_name, row.collection);
  }
  for (OutcomeRow& row : r.outputs) {
    row.name = row.skin->market_name(row.wear, out);
    display(*row.skin, row.skin_name, row.collection);
  }
  fill_wear_lists(r.segments, r.outputs, r.inputs);
}

ContractResult evaluate_full(const SkinDB& db, const PriceView& prices, const std::vector<ContractInput>& inputs,
                             const EvalOptions& options) {
  ContractResult first = evaluate(db, prices, inputs, options);
  if (options.buy != Source::order) return first;
  if (!options.texts) fill_texts(first);  // the fits go by the inputs' names
  FitMap fits = order_fits(prices, first);
  if (fits.empty()) return first;
  EvalOptions again = options;
  again.live.fits = &fits;
  return evaluate(db, prices, inputs, again);
}

}  // namespace orv
