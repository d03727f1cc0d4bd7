#include "core/verify/live_checks.h"

#include <algorithm>
#include <unordered_set>

#include "core/data/doppler.h"
#include "core/data/rarity.h"
#include "core/fx/fx.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/calc/spec_rows.h"

namespace orv {

namespace {

void add_once(std::vector<std::string>& names, std::unordered_set<std::string>& seen, const std::string& name) {
  if (seen.insert(name).second) names.push_back(name);
}

// The part of an input row's wear band inside its safe window.
struct Window {
  double lo = 0, hi = 0;
  const WearBand* band = nullptr;
};

Window window_of(const InputRow& row) {
  const WearBand& band = WEARS[wear_index(row.flt)];
  double lo = std::max(band.lower, row.min_float_safe), hi = std::min(band.upper, row.max_float);
  // The safe window puts every input at one normalised position; an input
  // that sits far from the contract's average (a mix of skins with other
  // float ranges) then finds that window in another wear band than its own,
  // and asking for its name between those bounds asks for nothing. Its range
  // with the other inputs held is the part of its own band that keeps the
  // average inside the window, and always holds its own float.
  if (lo > hi) {
    lo = std::max(band.lower, row.hold_min_float);
    hi = std::min(band.upper, row.hold_max_float);
  }
  lo = std::min(lo, row.flt);
  hi = std::max(hi, row.flt);
  return {lo, hi, &band};
}

bool covers_band(const Window& w) {
  return w.lo <= w.band->lower + PREMIUM_TOLERANCE && w.hi >= w.band->upper - PREMIUM_TOLERANCE;
}

// The names of the rows not at the user's own price, in order of first
// occurrence, each with its window (the last row's, or all rows' common part).
struct NamedWindow {
  std::string name;
  Window window;
  long long count = 0;
};

std::vector<NamedWindow> windows_by_name(const ContractResult& first, bool intersect) {
  std::vector<NamedWindow> out;
  for (const InputRow& row : first.inputs) {
    if (row.source == QuoteSource::own) continue;
    Window w = window_of(row);
    auto it = std::find_if(out.begin(), out.end(), [&](const NamedWindow& n) { return n.name == row.name; });
    if (it == out.end()) {
      out.push_back({row.name, w, 1});
      continue;
    }
    ++it->count;
    if (intersect) {
      it->window.lo = std::max(it->window.lo, w.lo);
      it->window.hi = std::min(it->window.hi, w.hi);
    } else {
      it->window = w;
    }
  }
  return out;
}

std::optional<Source> row_source(const Json& row, const char* key, Source fallback) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) return fallback;
  const std::string* word = text_of(v);
  return word ? parse_source(*word) : std::nullopt;
}

}  // namespace

const std::string& input_name(const ContractInput& in) {
  return in.skin->market_name(wear_index(in.flt), in.variant);
}

std::vector<std::string> input_names(const std::vector<ContractInput>& inputs, bool skip_own) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const ContractInput& in : inputs)
    if (!(skip_own && in.price)) add_once(names, seen, input_name(in));
  return names;
}

std::vector<std::string> history_names(const SkinDB& db, const std::vector<ContractInput>& inputs) {
  std::vector<std::string> names;
  if (inputs.empty()) return names;
  const int rarity = inputs.front().skin->rarity_idx();
  if (rarity >= RARE_IDX - 1) return names;
  double sum = 0;
  for (const ContractInput& in : inputs) sum += in.skin->norm(in.flt);
  const double avg = sum / static_cast<double>(inputs.size());
  const Variant variant = inputs.front().variant == Variant::StatTrak ? Variant::StatTrak : Variant::Normal;
  std::unordered_set<std::string> seen, collections;
  for (const ContractInput& in : inputs) {
    if (!collections.insert(in.skin->collection()).second) continue;
    for (const Skin* out : db.outputs(in.skin->collection(), rarity, variant))
      add_once(names, seen, out->market_name(wear_index(output_float(*out, avg)), variant));
  }
  return names;
}

std::vector<std::string> useful_histories(const PriceBook& book, std::vector<std::string> names) {
  book.quote([&](const Selector& q) {
    std::erase_if(names, [&](const std::string& h) { return !q.steam_listing(h); });
  });
  return names;
}

bool needs_order_books(Source buy) { return buy == Source::steam || buy == Source::best || buy == Source::order; }
bool needs_histories(Source sell) { return sell == Source::steam || sell == Source::best; }

void set_rate(Workspace& app, PriceBook& book) {
  if (auto fx = app.fxr.get())
    sync_rub_per_usd(book, *fx);
  else
    book.set_rub_per_usd(std::nullopt);
}

// Runs `ask` for each item in turn. A stop passes through; the first other
// failure is kept in `errors` and ends the asking, keeping what came before.
template <typename Items, typename Ask>
void ask_until_failure(const Items& items, std::vector<std::string>& errors, Ask ask) {
  for (const auto& item : items) {
    try {
      ask(item);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
      return;
    }
  }
}

Premiums premiums_for(PriceBook& book, const ContractResult& first) {
  Premiums out;
  if (book.csfloat_key().empty() || first.inputs.empty()) return out;
  ask_until_failure(windows_by_name(first, false), out.errors, [&](const NamedWindow& n) {
    if (covers_band(n.window)) return;
    FloatPremium p = book.float_premium(n.name, n.window.lo, n.window.hi, n.count);
    out.map[n.name] = InputPremium{p.factor, p.to_json()};
  });
  return out;
}

PhaseListings phase_listings_for(PriceBook& book, const ContractResult& first) {
  PhaseListings out;
  if (book.csfloat_key().empty()) return out;
  ask_until_failure(first.outputs, out.errors, [&](const OutcomeRow& o) {
    if (!phases_of(*o.skin)) return;
    FloatListings l = book.csfloat_listings(o.name, std::nullopt, std::nullopt, CSFLOAT_MAX_LIMIT);
    std::vector<PhaseListing>& list = out.map[o.name];
    for (size_t i = 0; i < l.prices.size(); ++i)
      if (i < l.paint_indexes.size() && l.paint_indexes[i] > 0) list.push_back({l.paint_indexes[i], l.prices[i]});
  });
  return out;
}

std::optional<MarketListMap> market_lists_for(Workspace& app, PriceBook& book, const ContractResult& first, Source buy) {
  if (book.market_key().empty() || (buy != Source::market && buy != Source::best) || first.inputs.empty())
    return std::nullopt;
  std::vector<NamedWindow> windows = windows_by_name(first, true);
  if (windows.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const NamedWindow& n : windows) names.push_back(n.name);
  set_rate(app, book);
  ByName<std::vector<MarketOffer>> offers = book.fetch_market_offers(names);
  MarketListMap lists;
  for (const NamedWindow& n : windows) {
    std::vector<double>& prices = lists[n.name];
    auto it = offers.find(n.name);
    if (it == offers.end()) continue;
    for (const MarketOffer& o : it->second)
      if (!o.flt || (*o.flt >= n.window.lo - FLOAT_LIST_TOLERANCE && *o.flt <= n.window.hi + FLOAT_LIST_TOLERANCE))
        prices.push_back(o.price);
  }
  return lists;
}

ContractResult evaluate_live(const SkinDB& db, const PriceBook& book, const std::vector<ContractInput>& inputs,
                             const EvalOptions& base, const LiveInputs& live, bool extras) {
  EvalOptions o = base;
  o.live.ladders = &live.ladders;
  if (extras) {
    o.live.premiums = &live.premiums;
    o.live.market_lists = live.lists ? &*live.lists : nullptr;
    o.live.fits = &live.fits;
    o.live.phase_listings = &live.phases;
  }
  return evaluate(db, book.view(), inputs, o);
}

Needs needs_for(const SkinDB& db, const PriceBook& book, const Json& row) {
  Needs out;
  std::vector<ContractInput> inputs;
  try {
    const Json* spec = field(row, "spec");
    if (!spec) return out;
    inputs = inputs_from_spec(db, *spec);
  } catch (const AppError&) {
    return out;
  }
  auto buy = row_source(row, "buy", Source::steam);
  auto sell = row_source(row, "sell", Source::market);
  if (buy && needs_order_books(*buy)) out.order_books = input_names(inputs, false);
  if (sell && needs_histories(*sell)) out.histories = useful_histories(book, history_names(db, inputs));
  if (buy == Source::order)
    for (std::string& name : input_names(inputs, false)) out.histories.push_back(std::move(name));
  return out;
}

double expected_good_share(long long checked, long long good) {
  constexpr double kPrior = 0.95, kWeight = 4;
  return (static_cast<double>(good) + kPrior * kWeight) / (static_cast<double>(checked) + kWeight);
}

Json eta_row(const Json& row) {
  Json out = Json::object();
  for (const char* k : {"profit", "verified", "verified_partial", "too_slow", "spec", "buy", "sell"})
    if (const Json* v = field(row, k)) put(out, k, *v);
  return out;
}

long long verify_eta(const SkinDB& db, const PriceBook& book, const Json& rows, size_t start, const EtaGoal& goal) {
  if (!rows.is_array()) return 0;
  const double now = clock().now();
  auto depth = book.depth();
  auto sales = book.sales();
  // Names fetched before, by this walk or earlier, are not fetched again.
  std::unordered_set<std::string> books, histories;
  auto book_due = [&](const std::string& h) {
    if (!books.insert(h).second) return false;
    const DepthEntry* e = find_entry(*depth, h);
    return !(e && now - e->ts < DEPTH_MAX_AGE && e->has_bid && e->v == 2);
  };
  auto history_due = [&](const std::string& h) {
    if (!histories.insert(h).second) return false;
    const SalesEntry* e = find_entry(*sales, h);
    return !(e && now - e->ts < SALES_MAX_AGE);
  };
  const bool limited = goal.target > 0;
  const double share = expected_good_share(goal.checked, goal.good);
  double checked = static_cast<double>(goal.checked), good = static_cast<double>(goal.good);
  // The requests in the order the run makes them, each kind spaced from the
  // start of the previous one of its kind, each taking its usual answer time.
  const double never = -1e18;
  double t = 0, last_book = never, last_history = never;
  for (size_t i = start; i < rows.size(); ++i) {
    // A limited run looks at its budget before every row.
    if (limited && (good >= static_cast<double>(goal.target) - 1e-9 || checked >= static_cast<double>(goal.max_checks) ||
                    goal.elapsed + t > goal.time_limit))
      break;
    const Json& row = rows[i];
    const bool profitable = as_number(field(row, "profit")).value_or(0.0) > 0;
    if (truthy(field(row, "verified")) || truthy(field(row, "verified_partial"))) {
      checked += 1;
      good += profitable && !truthy(field(row, "too_slow"));
      continue;
    }
    Needs n = needs_for(db, book, row);
    const double before = t;
    for (const std::string& h : n.order_books) {
      if (!book_due(h)) continue;
      last_book = std::max(t, last_book + DEPTH_DELAY);
      t = last_book + DEPTH_ANSWER_SECONDS;
    }
    for (const std::string& h : n.histories) {
      if (!history_due(h)) continue;
      last_history = std::max(t, last_history + SALES_DELAY);
      t = last_history + SALES_ANSWER_SECONDS;
    }
    const double expected = profitable ? share : share / 10;
    // The row that is expected to reach the target counts for the part of
    // it that is still wanted.
    const double wanted = static_cast<double>(goal.target) - good;
    if (limited && expected > 0 && wanted < expected) {
      t = before + (t - before) * (wanted / expected);
      break;
    }
    checked += 1;
    good += expected;
  }
  if (limited) t = std::min(t, std::max(0.0, goal.time_limit - goal.elapsed));
  return static_cast<long long>(t);
}

}  // namespace orv
