#include "core/scanner/scanner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "core/calc/evaluation.h"
#include "core/calc/quote_cache.h"
#include "core/util/clock.h"
#include "core/util/rounding.h"

namespace orv {

namespace {

constexpr double kNoEstimate = std::numeric_limits<double>::quiet_NaN();

// The cheapest usable input of one collection for one rarity, wear and variant.
struct Candidate {
  double price = 0;
  double norm = 0;
  const Skin* skin = nullptr;
  Variant variant = Variant::Normal;
  double flt = 0;
  int coll = 0;  // collection index
};

// An estimate that beat its cost: one part (a, N) or two parts (a, k), (b, N - k).
struct Entry {
  double roi = 0;
  double profit = 0;
  uint32_t a = 0;
  uint32_t b = 0;  // kNone for a single collection
  uint8_t k = 0;   // items of a
  uint8_t n = 0;   // contract size
};
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The estimate of one collection as a function of the average normalised
// float: constant between the averages where some outcome changes its wear.
// The cuts are those averages; each interval keeps the estimate computed at
// a point inside it, with exactly the arithmetic of a direct computation.
struct EstimateCurve {
  bool built = false;
  bool direct = false;         // an outcome range too narrow to trust the cuts
  std::vector<double> cuts;    // ascending
  std::vector<double> values;  // cuts.size() + 1 intervals; NaN: no estimate
};

// The estimates are remembered by collection and average rounded to 5
// decimals, and a remembered value is the one computed for the first average
// that gave the key. That memory only shows where a rounding cell holds a cut
// (elsewhere every average of the cell has the same value), so only averages
// that near a cut go through it.
constexpr double kCutNear = 1e-9;   // closer than this: compute directly
constexpr double kCellNear = 1.1e-5;  // a rounding cell is 1e-5 wide

// The 5-decimal key of an average, as an integer.
uint64_t avg_key(double n) {
  double r = round_to(n, 5);
  return static_cast<uint64_t>(static_cast<int64_t>(std::llround(r * 1e5)) + (1LL << 40));
}

class Scanner {
 public:
  Scanner(const SkinDB& db, const PriceView& view, const ScanParams& params, const ScanProgress& progress,
          ScanStats* stats)
      : db_(db), view_(view), quotes_(view, db.record_count()), progress_(progress), stats_(stats),
        p_(params.with_scenario_overrides()) {
    // Steam sales histories are fetched only by the verification: until then
    // a scan that sells on Steam prices from asks.
    if (view_.terms().mode == SellMode::history && (p_.sell == Source::steam || p_.sell == Source::best))
      mode_ = SellMode::ask;
  }

  Json run();

 private:
  std::optional<Candidate> input_candidate(int coll, int r, int wear, Variant pass);
  double estimate(int coll, int r, Variant out, double n);
  double estimate_at(int coll, int r, Variant out, double n);
  EstimateCurve& curve(int coll, int r, Variant out);
  void consider(double cost, double est, uint32_t a, uint32_t b, int k, int n);

  const SkinDB& db_;
  const PriceView& view_;
  QuoteCache quotes_;
  const ScanProgress& progress_;
  ScanStats* stats_;
  const ScanParams p_;
  std::optional<SellMode> mode_;
  std::vector<Candidate> cands_;
  std::vector<Entry> entries_;
  long long combos_ = 0;
  // Of the current variant and rarity.
  std::vector<EstimateCurve> curves_;
  std::unordered_map<uint64_t, double> memo_;
};

std::optional<Candidate> Scanner::input_candidate(int coll, int r, int wear, Variant pass) {
  const WearBand& band = WEARS[wear];
  std::optional<Candidate> best;
  for (const Skin* s : db_.by_coll_rarity(coll, r)) {
    if (!s->has_wear(wear)) continue;
    Variant tries[2];
    int n_tries = 0;
    if (pass == Variant::StatTrak) {
      if (s->stattrak()) tries[n_tries++] = Variant::StatTrak;
    } else {
      tries[n_tries++] = Variant::Normal;
      if (p_.souvenir && s->souvenir() && r < 5) tries[n_tries++] = Variant::Souvenir;
    }
    double start = std::max(band.lower, s->min_float());
    double end = std::min(band.upper - 0.0001, s->max_float());
    if (start > end) continue;
    double f = start + p_.float_pos * (end - start);
    if (wear_index(f) != wear) continue;
    for (int t = 0; t < n_tries; ++t) {
      const auto& q = quotes_.buy(*s, wear, tries[t], p_.buy);
      if (!q || q->volume < p_.min_volume) continue;
      if (!best || q->price < best->price) best = Candidate{q->price, s->norm(f), s, tries[t], f, coll};
    }
  }
  return best;
}

// The estimate computed directly: the mean net of the collection's outcomes
// in their wears at n (an outcome below the volume floor adds nothing; one
// without any price leaves the collection without an estimate).
double Scanner::estimate_at(int coll, int r, Variant out, double n) {
  const auto& outcomes = db_.outputs(coll, r, out);
  double sum = 0;
  for (const Skin* o : outcomes) {
    const auto& q = quotes_.sell(*o, wear_index(o->denorm(n)), out, p_.sell, mode_);
    if (!q) return kNoEstimate;
    if (q->volume >= p_.min_out_volume) sum += q->net;
  }
  return sum / static_cast<double>(outcomes.size());
}

EstimateCurve& Scanner::curve(int coll, int r, Variant out) {
  EstimateCurve& c = curves_[coll];
  if (c.built) return c;
  c.built = true;
  for (const Skin* o : db_.outputs(coll, r, out)) {
    double range = o->max_float() - o->min_float();
    if (range <= 0) continue;
    if (range < 1e-6) c.direct = true;
    for (int w = 0; w + 1 < WEAR_COUNT; ++w) c.cuts.push_back((WEARS[w].upper - o->min_float()) / range);
  }
  std::sort(c.cuts.begin(), c.cuts.end());
  c.cuts.erase(std::unique(c.cuts.begin(), c.cuts.end()), c.cuts.end());
  for (size_t i = 0; i <= c.cuts.size(); ++i) {
    double lo = i == 0 ? c.cuts.empty() ? 0.0 : c.cuts[0] - 1 : c.cuts[i - 1];
    double hi = i == c.cuts.size() ? (c.cuts.empty() ? 1.0 : c.cuts.back() + 1) : c.cuts[i];
    c.values.push_back(estimate_at(coll, r, out, (lo + hi) / 2));
  }
  return c;
}

double Scanner::estimate(int coll, int r, Variant out, double n) {
  const EstimateCurve& c = curve(coll, r, out);
  if (c.direct) {
    uint64_t key = (static_cast<uint64_t>(coll) << 42) ^ avg_key(n);
    auto it = memo_.find(key);
    if (it != memo_.end()) return it->second;
    return memo_.emplace(key, estimate_at(coll, r, out, n)).first->second;
  }
  size_t i = static_cast<size_t>(std::upper_bound(c.cuts.begin(), c.cuts.end(), n) - c.cuts.begin());
  double near = std::numeric_limits<double>::infinity();
  if (i > 0) near = n - c.cuts[i - 1];
  if (i < c.cuts.size()) near = std::min(near, c.cuts[i] - n);
  if (near >= kCellNear) return c.values[i];
  uint64_t key = (static_cast<uint64_t>(coll) << 42) ^ avg_key(n);
  auto it = memo_.find(key);
  if (it != memo_.end()) return it->second;
  double v = near < kCutNear ? estimate_at(coll, r, out, n) : c.values[i];
  memo_.emplace(key, v);
  return v;
}

void Scanner::consider(double cost, double est, uint32_t a, uint32_t b, int k, int n) {
  ++combos_;
  if (p_.budget > 0 && cost > p_.budget) return;
  if (std::isnan(est) || !(est > cost)) return;
  entries_.push_back(Entry{est / cost - 1, est - cost, a, b, static_cast<uint8_t>(k), static_cast<uint8_t>(n)});
}

struct Collected {
  ContractResult result;
  Json spec;
  size_t main = 0;  // index of the main spec row
};

Json Scanner::run() {
  double started = clock().now();
  std::vector<Variant> variants{Variant::Normal};
  if (p_.stattrak) variants.push_back(Variant::StatTrak);
  const int total_steps = static_cast<int>(variants.size()) * 6 * WEAR_COUNT;
  int step = 0;

  // Estimate stage.
  for (Variant v : variants) {
    for (int r = 0; r <= 5; ++r) {
      const int n = contract_size(r);
      std::vector<int> colls;
      for (const Collection& c : db_.collections())
        if (!db_.by_coll_rarity(c.index, r).empty() && !db_.outputs(c.index, r, v).empty()) colls.push_back(c.index);
      curves_.assign(db_.collections().size(), EstimateCurve{});
      memo_.clear();
      for (int wear = 0; wear < WEAR_COUNT; ++wear) {
        ++step;
        if (progress_) progress_(static_cast<double>(step) / total_steps);
        size_t first = cands_.size();
        for (int c : colls)
          if (auto cand = input_candidate(c, r, wear, v)) cands_.push_back(*cand);
        size_t last = cands_.size();
        for (size_t i = first; i < last; ++i) {
          const Candidate a = cands_[i];
          consider(n * a.price, estimate(a.coll, r, v, a.norm), static_cast<uint32_t>(i), kNone, n, n);
          if (!p_.mix) continue;
          for (size_t j = i + 1; j < last; ++j) {
            const Candidate& b = cands_[j];
            for (int k = 1; k < n; ++k) {
              double cost = k * a.price + (n - k) * b.price;
              if (p_.budget > 0 && cost > p_.budget) continue;
              double avg = (k * a.norm + (n - k) * b.norm) / n;
              // Both are estimated (and remembered) before either is judged.
              double ea = estimate(a.coll, r, v, avg);
              double eb = estimate(b.coll, r, v, avg);
              if (std::isnan(ea) || std::isnan(eb)) continue;
              consider(cost, (k * ea + (n - k) * eb) / n, static_cast<uint32_t>(i), static_cast<uint32_t>(j), k, n);
            }
          }
        }
      }
    }
  }

  // Evaluation stage: the best estimates in full.
  double estimated = clock().now();
  long long evaluations = 0;
  bool by_roi = p_.sort == "roi" || p_.sort == "stable";
  std::vector<uint32_t> order(entries_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort by the estimate: equal keys keep the order they were found in.
  auto before = [&](uint32_t x, uint32_t y) {
    double kx = by_roi ? entries_[x].roi : entries_[x].profit;
    double ky = by_roi ? entries_[y].roi : entries_[y].profit;
    if (kx != ky) return kx > ky;
    return x < y;
  };
  const size_t want = static_cast<size_t>(std::max<long long>(p_.limit * 3, 300));
  // Only the head of the order is walked: bring it in order a slice at a
  // time instead of sorting every entry.
  size_t sorted = 0;
  auto sort_more = [&] {
    size_t upto = std::min(order.size(), sorted + std::max(want * 2, sorted));
    std::nth_element(order.begin() + sorted, order.begin() + (upto - 1), order.end(), before);
    std::sort(order.begin() + sorted, order.begin() + upto, before);
    sorted = upto;
  };

  std::vector<Collected> collected;
  std::set<std::vector<std::tuple<std::string, int, double, int>>> seen;
  EvalOptions eo;
  eo.buy = p_.buy;
  eo.sell = p_.sell;
  eo.min_out_volume = p_.min_out_volume;
  eo.sell_mode = mode_;
  eo.quotes = &quotes_;
  for (size_t pos = 0; pos < order.size() && collected.size() < want; ++pos) {
    if (pos >= sorted) sort_more();
    const Entry& e = entries_[order[pos]];
    std::vector<std::pair<const Candidate*, int>> parts{{&cands_[e.a], e.k}};
    if (e.b != kNone) parts.emplace_back(&cands_[e.b], e.n - e.k);
    std::vector<std::tuple<std::string, int, double, int>> key;
    for (const auto& [c, count] : parts)
      key.emplace_back(c->skin->id(), static_cast<int>(c->variant), round_to(c->flt, 4), count);
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) continue;

    std::vector<ContractInput> inputs;
    for (const auto& [c, count] : parts)
      for (int i = 0; i < count; ++i) inputs.push_back(ContractInput{c->skin, c->flt, c->variant, std::nullopt});
    Collected item;
    ++evaluations;
    try {
      item.result = evaluate_full(db_, view_, inputs, eo);
    } catch (...) {
      continue;
    }
    const ContractResult& res = item.result;
    if (!res.missing.empty() || res.profit <= 0 || res.p_profit < p_.min_p_profit) continue;
    item.spec = Json::array();
    int most = -1;
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto& [c, count] = parts[i];
      Json row = Json::object();
      row["skin_id"] = c->skin->id();
      row["name"] = c->skin->name();
      row["variant"] = variant_word(c->variant);
      row["float"] = c->flt;
      row["count"] = count;
      row["image"] = c->skin->image() ? Json(*c->skin->image()) : Json();
      item.spec.push_back(std::move(row));
      if (count > most) {
        most = count;
        item.main = i;
      }
    }
    collected.push_back(std::move(item));
  }

  double evaluated = clock().now();
  if (p_.sort == "profit") {
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Collected& a, const Collected& b) { return a.result.profit > b.result.profit; });
  } else if (p_.sort == "p_profit") {
    std::stable_sort(collected.begin(), collected.end(), [](const Collected& a, const Collected& b) {
      if (a.result.p_profit != b.result.p_profit) return a.result.p_profit > b.result.p_profit;
      return a.result.roi > b.result.roi;
    });
  } else {
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Collected& a, const Collected& b) { return a.result.roi > b.result.roi; });
  }

  Json results = Json::array();
  std::map<std::tuple<std::string, std::string, double>, int> per_main;
  for (const Collected& c : collected) {
    if (static_cast<long long>(results.size()) >= p_.limit) break;
    const Json& main = c.spec[c.main];
    auto mk = std::make_tuple(main["skin_id"].get<std::string>(), main["variant"].get<std::string>(),
                              round_to(main["float"].get<double>(), 3));
    if (!p_.all_variants && per_main[mk] >= 5) continue;
    ++per_main[mk];
    Json row = c.result.to_json(1);
    put(row, "spec", c.spec);
    results.push_back(std::move(row));
  }

  // Reserved first: growing an object copies its values, and the results are large.
  Json out = record(5);
  put(out, "results", std::move(results));
  put(out, "candidates", entries_.size());
  put(out, "combos", combos_);
  put(out, "seconds", round_to(clock().now() - started, 1));
  put(out, "params", p_.to_json());
  if (stats_) {
    double done = clock().now();
    stats_->estimate_seconds = estimated - started;
    stats_->evaluation_seconds = evaluated - estimated;
    stats_->output_seconds = done - evaluated;
    stats_->combos = combos_;
    stats_->candidates = static_cast<long long>(entries_.size());
    stats_->evaluations = evaluations;
  }
  return out;
}

}  // namespace

Json scan(const SkinDB& db, const PriceView& prices, const ScanParams& params, const ScanProgress& progress,
          ScanStats* stats) {
  Scanner s(db, prices, params, progress, stats);
  return s.run();
}

Json scan(const SkinDB& db, const PriceView& prices, const Json& params, const ScanProgress& progress,
          ScanStats* stats) {
  return scan(db, prices, ScanParams::from_json(params), progress, stats);
}

Json scan(const SkinDB& db, const PriceBook& book, const ScanParams& params, const ScanProgress& progress) {
  return scan(db, book.view(), params, progress);
}

}  // namespace orv
