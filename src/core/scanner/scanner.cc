#include "core/scanner/scanner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/calc/evaluation.h"
#include "core/calc/quote_cache.h"
#include "core/scanner/wide_mixes.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/rounding.h"
#include "core/util/mutex.h"
#include "core/util/worker_pool.h"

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
  uint32_t wide = std::numeric_limits<uint32_t>::max();  // a mix of three or more: its index among the wide mixes
};
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The most estimates one batch of the evaluation stage takes: enough for
// the default scan in one batch, few enough that a batch's dropped results
// stay small beside the kept ones.
constexpr size_t kMaxBatch = 1024;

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

// A contract the evaluation kept, with its spec rows.
struct Collected {
  ContractResult result;
  std::vector<ScanSpecRow> spec;
  size_t main = 0;  // index of the main spec row
  int worker = 0;   // the worker whose evaluation made the result (its heap holds it)
  bool dropped = false;  // never in the result (see keep_best_of_main); emptied
};

// Contracts to free, listed by the worker whose evaluations made them. One
// call of take_one frees one list, so no two threads free into one heap at
// once; a worker takes its own list first (its memory is still in its
// cache and its heap), else the next one no one has taken.
class FreeLists {
 public:
  explicit FreeLists(int workers) : lists_(static_cast<size_t>(workers)), taken_(new std::atomic<bool>[workers]()) {}
  void add(Collected& c) { lists_[c.worker].push_back(&c); }
  size_t size() const { return lists_.size(); }
  void take_one(int worker) {
    size_t i = static_cast<size_t>(worker);
    if (taken_[i].exchange(true)) {
      for (i = 0; i < lists_.size() && taken_[i].exchange(true); ++i) {
      }
      if (i == lists_.size()) return;
    }
    for (Collected* c : lists_[i]) *c = Collected{};
  }

 private:
  std::vector<std::vector<Collected*>> lists_;
  std::unique_ptr<std::atomic<bool>[]> taken_;
};

// A kept contract's main input as the result's variety limit counts it.
// (The ids are the catalogue's, which outlives the scan.)
using MainInput = std::tuple<std::string_view, Variant, double>;
MainInput main_input(const Collected& c) {
  const ScanSpecRow& main = c.spec[c.main];
  return {std::string_view(main.skin->id()), main.variant, round_to(main.flt, 3)};
}

// The candidates of one group (a variant and an input rarity): for each
// wear, the cheapest usable input of every collection that has outcomes, in
// collection order.
struct GroupCandidates {
  Variant variant = Variant::Normal;
  int rarity = 0;
  std::vector<std::vector<Candidate>> by_wear;  // WEAR_COUNT lists
};

// What the estimate stage found in one group: its candidates in wear order
// and the estimates that beat their cost, indexed into those candidates.
class GroupEstimator;
struct GroupEstimates {
  std::vector<Candidate> cands;
  std::vector<Entry> entries;
  long long combos = 0;
  // Kept for the mixes of three or more collections, which come after every
  // group's singles and pairs: the group's estimates as the pairs left them,
  // and where each wear's candidates begin in `cands` (WEAR_COUNT + 1).
  std::unique_ptr<GroupEstimator> estimator;
  std::vector<size_t> wear_starts;
  int n = 0;
};

// The mixes of three or more collections of one group, members indexed into
// the group's candidates.
struct GroupWide {
  std::vector<WideMix> mixes;
  std::vector<Entry> entries;
  long long combos = 0;
};

// Which wide mixes can still reach the evaluation: their sort key (return
// or profit) must exceed `floor`.
struct WideFloor {
  bool by_roi = true;
  double floor = -std::numeric_limits<double>::infinity();
  int size = 3;  // the sets' size made in this round
};

// The candidates of one entry with their counts, in place.
struct Parts {
  std::array<std::pair<const Candidate*, int>, kMaxMixCollections> items;
  size_t n = 0;
  void add(const Candidate* c, int count) { items[n++] = {c, count}; }
  size_t size() const { return n; }
  const std::pair<const Candidate*, int>& operator[](size_t i) const { return items[i]; }
  const std::pair<const Candidate*, int>* begin() const { return items.data(); }
  const std::pair<const Candidate*, int>* end() const { return items.data() + n; }
};

// What tells a repeat apart: each part's skin, variant, float to 4 decimals
// and count, sorted.
struct RepeatKey {
  std::array<std::tuple<std::string_view, int, double, int>, kMaxMixCollections> parts;
  size_t n = 0;
  bool operator<(const RepeatKey& o) const {
    return std::lexicographical_compare(parts.begin(), parts.begin() + n, o.parts.begin(), o.parts.begin() + o.n);
  }
};

// One estimate that reached the evaluation, with what its evaluation gave.
struct Evaluated {
  uint32_t entry = 0;
  bool done = false;  // evaluated (else skipped as a repeat of an earlier one)
  bool failed = false;
  bool cached = false;  // the result came from an earlier walk
  ContractResult result;
  int worker = 0;  // the worker that evaluated it (the calling thread for a cached one)
};

class Scanner {
 public:
  Scanner(const SkinDB& db, const PriceView& view, const ScanParams& params, const ScanOptions& options)
      : db_(db), view_(view), p_(params.with_scenario_overrides()), options_(options),
        pool_(options.threads > 0 ? options.threads : scan_threads()) {
    // Steam sales histories are fetched only by the verification: until then
    // a scan that sells on Steam prices from asks.
    if (view_.terms().mode == SellMode::history && (p_.sell == Source::steam || p_.sell == Source::best))
      mode_ = SellMode::ask;
    quotes_ = std::make_unique<QuoteCache>(view, db.record_count());
  }

  ScanResult run();

 private:
  // --- candidates ---
  std::vector<GroupCandidates> candidate_stage();
  std::optional<Candidate> input_candidate(int coll, int r, int wear, Variant pass, QuoteCache& quotes) const;

  // --- estimate stage ---
  void estimate_stage(const std::vector<GroupCandidates>& groups);
  GroupEstimates group_layout(const GroupCandidates& g);
  GroupEstimates estimate_group(const GroupCandidates& g);
  void estimate_sliced(const std::vector<GroupCandidates>& groups, std::vector<GroupEstimates>& found);
  // The mixes of three or more collections of every group whose key may
  // exceed the floor, appended after every other entry.
  void wide_stage(const WideFloor& floor);
  void step_done();
  // The parts of an entry: its candidates with their counts.
  Parts parts_of(const Entry& e) const;

  // --- evaluation stage ---
  // The walk over the entries; `stop_key`, when given, receives the key of
  // the entry whose result filled the walk (none when the entries ran out).
  // Results of entries already evaluated are taken from `cache`.
  std::vector<Collected> evaluation_stage(long long& evaluations, std::optional<double>* stop_key = nullptr);
  // Evaluates the batch on the workers; on the same run they free `freeing`
  // (contracts an earlier batch dropped), which it empties.
  void evaluate_batch(std::vector<Evaluated>& batch, const EvalOptions& base, std::vector<Collected>& freeing);
  std::optional<Collected> collected_of(const Entry& e, ContractResult&& result, int worker) const;

  // --- result ---
  // The contracts it keeps get their texts; on the same run of the workers
  // the rest, the dropped ones set aside and the quote cache are freed.
  ScanResult result_of(std::vector<Collected>& collected);
  // True when a comes before b in the result's order (ties keep the order
  // the contracts were kept in).
  bool sorts_before(const ContractResult& a, const ContractResult& b) const;
  // The result takes at most five contracts of one main input, the first
  // five in its order: a kept contract with five of its main input before
  // it can never be in the result, so its contract is freed at once rather
  // than held to the end of the walk. `best` holds the indices of the (up
  // to) five best of each main input so far.
  // The dropped contract is moved to `dropped` when given (free_all empties
  // it), else freed at once.
  void keep_best_of_main(std::vector<Collected>& collected, std::map<MainInput, std::vector<size_t>>& best,
                         std::vector<Collected>* dropped) const;
  // Frees the contracts on the workers, each task what one worker's
  // evaluations made, so no two threads free into the same heap at once.
  void free_all(std::vector<Collected>& items);

  void check_stop() const {
    if (options_.progress && options_.progress->cancelled()) throw Cancelled("Поиск остановлен");
  }

  const SkinDB& db_;
  const PriceView& view_;
  const ScanParams p_;
  const ScanOptions& options_;
  PoolLease pool_;
  std::unique_ptr<QuoteCache> quotes_;  // shared by the workers
  std::optional<SellMode> mode_;
  std::vector<Candidate> cands_;
  std::vector<Entry> entries_;
  std::vector<WideMix> wide_;  // members are indexes into cands_
  std::vector<GroupEstimates> groups_;  // kept for the wide mixes
  // Results of entries the first walk evaluated, by entry; the second walk
  // takes them instead of evaluating again.
  std::unordered_map<uint32_t, Evaluated> evaluated_;
  // Dropped by the last walk, freed with the result's leftovers.
  std::vector<Collected> dropped_;
  long long combos_ = 0;
  long long slices_ = 0, slices_again_ = 0;
  Mutex progress_mu_;
  int steps_done_ GUARDED_BY(progress_mu_) = 0;
  int total_steps_ = 0;
};

using MemoMap = std::unordered_map<uint64_t, double>;

// The group's own memory of estimates: what the first average of a key gave.
struct GroupMemo {
  MemoMap& map;
  const double* find(uint64_t key) const {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }
  void put(uint64_t key, double v) { map.emplace(key, v); }
};

// The memory of one slice of a group estimated on its own: what the slice
// itself found first, or, once the group's memory is settled (every key the
// slice asks for in it, with the value the first average in the group's
// order gave), that.
struct SliceMemo {
  const MemoMap* settled = nullptr;
  MemoMap own;
  const double* find(uint64_t key) const {
    if (settled) {
      auto it = settled->find(key);
      if (it != settled->end()) return &it->second;
    }
    auto it = own.find(key);
    return it == own.end() ? nullptr : &it->second;
  }
  void put(uint64_t key, double v) { own.emplace(key, v); }
};

// The estimates of one group over the average normalised float, kept while
// the group is estimated.
class GroupEstimator {
 public:
  GroupEstimator(const SkinDB& db, const ScanParams& p, std::optional<SellMode> mode, QuoteCache& quotes, int r,
                 Variant out)
      : db_(db), p_(p), mode_(mode), quotes_(&quotes), r_(r), out_(out), curves_(db.collections().size()) {}

  double estimate(int coll, double n) {
    GroupMemo memo{memo_};
    return estimate_in(coll, n, memo);
  }
  // The estimate remembered in `memo`; the collection's curve must be built
  // (build_curve) when slices of the group run on several workers at once.
  template <class Memo>
  double estimate_in(int coll, double n, Memo& memo);
  void build_curve(int coll) { curve(coll); }
  MemoMap& memo() { return memo_; }
  // The estimate as estimate() gives it, without remembering it.
  double peek(int coll, double n);
  // The collection's estimate curve as the wide mixes bound it (valid while
  // the estimator lives).
  MixCurve mix_curve(int coll);

 private:
  double estimate_at(int coll, double n);
  // The collection's curve, built on first use (the check inline: it is
  // asked once per estimate).
  EstimateCurve& curve(int coll) {
    EstimateCurve& c = curves_[coll];
    return c.built ? c : build(coll, c);
  }
  EstimateCurve& build(int coll, EstimateCurve& c);

  const SkinDB& db_;
  const ScanParams& p_;
  const std::optional<SellMode> mode_;
  QuoteCache* quotes_;
  const int r_;
  const Variant out_;
  std::vector<EstimateCurve> curves_;
  MemoMap memo_;
  std::vector<double> outcome_bounds_;  // per collection, for curves too narrow to trust; NaN: not yet
};

std::optional<Candidate> Scanner::input_candidate(int coll, int r, int wear, Variant pass, QuoteCache& quotes) const {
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
      const auto& q = quotes.buy(*s, wear, tries[t], p_.buy);
      if (!q || q->volume < p_.min_volume) continue;
      if (!best || q->price < best->price) best = Candidate{q->price, s->norm(f), s, tries[t], f, coll};
    }
  }
  return best;
}

// The candidates of every group, in scan order: every input rarity of the
// normal variant, then of StatTrak; for each wear, the collections that
// have outcomes in collection order. One wear of one group per task.
std::vector<GroupCandidates> Scanner::candidate_stage() {
  std::vector<GroupCandidates> groups;
  std::vector<std::vector<int>> colls;
  std::vector<Variant> variants{Variant::Normal};
  if (p_.stattrak) variants.push_back(Variant::StatTrak);
  for (Variant v : variants) {
    for (int r = 0; r <= 5; ++r) {
      GroupCandidates& g = groups.emplace_back(GroupCandidates{v, r, {}});
      g.by_wear.resize(WEAR_COUNT);
      std::vector<int>& cs = colls.emplace_back();
      for (const Collection& c : db_.collections())
        if (!db_.by_coll_rarity(c.index, r).empty() && !db_.outputs(c.index, r, v).empty()) cs.push_back(c.index);
    }
  }
  // A task takes a few collections of one wear of one group (groups differ
  // much in size); the candidates are then taken in collection order.
  constexpr size_t kCollsTogether = 16;
  struct Piece {
    size_t group;
    int wear;
    size_t from, to;  // into colls[group]
  };
  std::vector<Piece> pieces;
  std::vector<std::vector<std::optional<Candidate>>> found(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    found[g].resize(colls[g].size() * WEAR_COUNT);
    for (int wear = 0; wear < WEAR_COUNT; ++wear)
      for (size_t from = 0; from < colls[g].size(); from += kCollsTogether)
        pieces.push_back(Piece{g, wear, from, std::min(colls[g].size(), from + kCollsTogether)});
  }
  pool_->run(pieces.size(), [&](size_t task, int) {
    const Piece& p = pieces[task];
    const GroupCandidates& g = groups[p.group];
    for (size_t i = p.from; i < p.to; ++i)
      found[p.group][p.wear * colls[p.group].size() + i] =
          input_candidate(colls[p.group][i], g.rarity, p.wear, g.variant, *quotes_);
  });
  for (size_t g = 0; g < groups.size(); ++g)
    for (int wear = 0; wear < WEAR_COUNT; ++wear)
      for (size_t i = 0; i < colls[g].size(); ++i)
        if (const auto& cand = found[g][wear * colls[g].size() + i]) groups[g].by_wear[wear].push_back(*cand);
  return groups;
}

// The estimate computed directly: the mean net of the collection's outcomes
// in their wears at n (an outcome below the volume floor adds nothing; one
// without any price leaves the collection without an estimate).
double GroupEstimator::estimate_at(int coll, double n) {
  const auto& outcomes = db_.outputs(coll, r_, out_);
  double sum = 0;
  for (const Skin* o : outcomes) {
    const auto& q = quotes_->sell(*o, wear_index(o->denorm(n)), out_, p_.sell, mode_);
    if (!q) return kNoEstimate;
    if (q->volume >= p_.min_out_volume) sum += q->net;
  }
  return sum / static_cast<double>(outcomes.size());
}

EstimateCurve& GroupEstimator::build(int coll, EstimateCurve& c) {
  c.built = true;
  for (const Skin* o : db_.outputs(coll, r_, out_)) {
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
    c.values.push_back(estimate_at(coll, (lo + hi) / 2));
  }
  return c;
}

template <class Memo>
double GroupEstimator::estimate_in(int coll, double n, Memo& memo) {
  const EstimateCurve& c = curve(coll);
  if (c.direct) {
    uint64_t key = (static_cast<uint64_t>(coll) << 42) ^ avg_key(n);
    if (const double* known = memo.find(key)) return *known;
    const double v = estimate_at(coll, n);
    memo.put(key, v);
    return v;
  }
  size_t i = static_cast<size_t>(std::upper_bound(c.cuts.begin(), c.cuts.end(), n) - c.cuts.begin());
  double near = std::numeric_limits<double>::infinity();
  if (i > 0) near = n - c.cuts[i - 1];
  if (i < c.cuts.size()) near = std::min(near, c.cuts[i] - n);
  if (near >= kCellNear) return c.values[i];
  uint64_t key = (static_cast<uint64_t>(coll) << 42) ^ avg_key(n);
  if (const double* known = memo.find(key)) return *known;
  double v = near < kCutNear ? estimate_at(coll, n) : c.values[i];
  memo.put(key, v);
  return v;
}

double GroupEstimator::peek(int coll, double n) {
  const EstimateCurve& c = curve(coll);
  size_t i = 0;
  double near = 0;
  if (!c.direct) {
    i = static_cast<size_t>(std::upper_bound(c.cuts.begin(), c.cuts.end(), n) - c.cuts.begin());
    near = std::numeric_limits<double>::infinity();
    if (i > 0) near = n - c.cuts[i - 1];
    if (i < c.cuts.size()) near = std::min(near, c.cuts[i] - n);
    if (near >= kCellNear) return c.values[i];
  }
  auto it = memo_.find((static_cast<uint64_t>(coll) << 42) ^ avg_key(n));
  if (it != memo_.end()) return it->second;
  return c.direct || near < kCutNear ? estimate_at(coll, n) : c.values[i];
}

MixCurve GroupEstimator::mix_curve(int coll) {
  const EstimateCurve& c = curve(coll);
  MixCurve out;
  if (c.direct) {
    // Every outcome at its best wear.
    if (outcome_bounds_.empty()) outcome_bounds_.assign(curves_.size(), kNoEstimate);
    double& b = outcome_bounds_[coll];
    if (std::isnan(b)) {
      const auto& outcomes = db_.outputs(coll, r_, out_);
      double sum = 0;
      for (const Skin* o : outcomes) {
        double most = 0;
        for (int w = 0; w < WEAR_COUNT; ++w) {
          const auto& q = quotes_->sell(*o, w, out_, p_.sell, mode_);
          if (q && q->volume >= p_.min_out_volume) most = std::max(most, q->net);
        }
        sum += most;
      }
      b = sum / static_cast<double>(outcomes.size());
    }
    out.direct = true;
    out.everywhere = b;
    return out;
  }
  out.cuts = c.cuts.data();
  out.cut_count = c.cuts.size();
  out.values = c.values.data();
  return out;
}

void Scanner::step_done() {
  MutexLock g(progress_mu_);
  ++steps_done_;
  if (options_.progress) options_.progress->report(static_cast<double>(steps_done_) / total_steps_);
}

// Mixes of three or more collections among the candidates [first, last)
// of one wear of a group.
void wide_mixes(GroupWide& out, const std::vector<Candidate>& cands, GroupEstimator& est, const ScanParams& p,
                const WideFloor& floor, size_t first, size_t last, int n) {
  std::vector<MixMember> members;
  for (size_t i = first; i < last; ++i) members.push_back(MixMember{cands[i].price, cands[i].norm});
  auto coll = [&](uint32_t m) { return cands[first + m].coll; };
  WideLimits limits;
  limits.budget = p.budget;
  limits.by_roi = floor.by_roi;
  limits.floor = floor.floor;
  limits.min_size = limits.max_size = floor.size;
  out.combos += for_each_wide_mix(
      members, n, limits,
      [&](uint32_t m) { return est.mix_curve(coll(m)); },
      [&](uint32_t m, double avg) { return est.peek(coll(m), avg); },
      [&](const WideMix& mix, double cost, double e) {
        if (!(e > cost)) return;
        WideMix stored = mix;
        for (int i = 0; i < mix.size; ++i) stored.member[i] = static_cast<uint32_t>(first + mix.member[i]);
        Entry entry{e / cost - 1, e - cost, stored.member[0], kNone, 0, static_cast<uint8_t>(n)};
        entry.wide = static_cast<uint32_t>(out.mixes.size());
        out.mixes.push_back(stored);
        out.entries.push_back(entry);
      });
}

// The singles and pairs of rows [from, to) of one wear's candidates, which
// end at `last`: each row's single, then, with mixes, its pairs with every
// later candidate in every split, in that order. `estimate(coll, avg)` is
// asked the same averages in the same order whatever it answers.
template <class Estimate>
void estimate_rows(const std::vector<Candidate>& cands, size_t last, size_t from, size_t to, int n,
                   const ScanParams& p, Estimate&& estimate, std::vector<Entry>& entries, long long& combos) {
  auto consider = [&](double cost, double e, uint32_t a, uint32_t b, int k) {
    ++combos;
    if (p.budget > 0 && cost > p.budget) return;
    if (std::isnan(e) || !(e > cost)) return;
    entries.push_back(Entry{e / cost - 1, e - cost, a, b, static_cast<uint8_t>(k), static_cast<uint8_t>(n)});
  };
  for (size_t i = from; i < to; ++i) {
    const Candidate a = cands[i];
    consider(n * a.price, estimate(a.coll, a.norm), static_cast<uint32_t>(i), kNone, n);
    if (!p.mix) continue;
    for (size_t j = i + 1; j < last; ++j) {
      const Candidate& b = cands[j];
      for (int k = 1; k < n; ++k) {
        double cost = k * a.price + (n - k) * b.price;
        if (p.budget > 0 && cost > p.budget) continue;
        double avg = (k * a.norm + (n - k) * b.norm) / n;
        // Both are estimated (and remembered) before either is judged.
        double ea = estimate(a.coll, avg);
        double eb = estimate(b.coll, avg);
        if (std::isnan(ea) || std::isnan(eb)) continue;
        consider(cost, (k * ea + (n - k) * eb) / n, static_cast<uint32_t>(i), static_cast<uint32_t>(j), k);
      }
    }
  }
}

// A group's candidates laid out in wear order, with its estimator.
GroupEstimates Scanner::group_layout(const GroupCandidates& g) {
  GroupEstimates out;
  out.estimator = std::make_unique<GroupEstimator>(db_, p_, mode_, *quotes_, g.rarity, g.variant);
  out.n = contract_size(g.rarity);
  for (int wear = 0; wear < WEAR_COUNT; ++wear) {
    out.wear_starts.push_back(out.cands.size());
    out.cands.insert(out.cands.end(), g.by_wear[wear].begin(), g.by_wear[wear].end());
  }
  out.wear_starts.push_back(out.cands.size());
  return out;
}

// One group's estimates: every single collection and, with mixes, every
// pair of collections in every split, wear by wear, on one thread. The
// remembered estimates of a group depend on the order they were asked in;
// this is that order, which estimate_sliced reproduces.
GroupEstimates Scanner::estimate_group(const GroupCandidates& g) {
  GroupEstimates out = group_layout(g);
  GroupEstimator& est = *out.estimator;
  for (int wear = 0; wear < WEAR_COUNT; ++wear) {
    check_stop();
    const size_t first = out.wear_starts[wear], last = out.wear_starts[wear + 1];
    estimate_rows(out.cands, last, first, last, out.n, p_,
                  [&](int coll, double avg) { return est.estimate(coll, avg); }, out.entries, out.combos);
    step_done();
  }
  // Without wider mixes the group's estimates are done with.
  if (!(p_.mix && p_.mix_max > 2)) out.estimator.reset();
  return out;
}

namespace {

// Rows of one wear of one group, estimated on their own.
struct Slice {
  size_t group = 0;
  int wear = 0;
  size_t from = 0, to = 0;
  double work = 0;
  std::vector<Entry> entries;
  long long combos = 0;
  SliceMemo memo;
};

bool same_value(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The groups cut into slices of rows, spread over the workers; then each
// group's slices taken in order. A slice asks the same averages whatever
// its memory holds, so the group's memory is the slices' memories joined in
// order, the first value of each key kept; a slice that found another value
// for a key an earlier slice had is estimated again against the joined
// memory (rare: a key's averages straddle a cut). Its entries, its count
// and the memory are then those of one thread going through the group.
void Scanner::estimate_sliced(const std::vector<GroupCandidates>& groups, std::vector<GroupEstimates>& found) {
  for (size_t g = 0; g < groups.size(); ++g) found[g] = group_layout(groups[g]);
  // Every curve a slice asks for is built first, so the slices only read them.
  std::vector<std::pair<size_t, int>> curves;
  for (size_t g = 0; g < found.size(); ++g) {
    std::vector<int> colls;
    for (const Candidate& c : found[g].cands) colls.push_back(c.coll);
    std::sort(colls.begin(), colls.end());
    colls.erase(std::unique(colls.begin(), colls.end()), colls.end());
    for (int c : colls) curves.emplace_back(g, c);
  }
  pool_->run(curves.size(), [&](size_t task, int) {
    if (task % 64 == 0) check_stop();
    found[curves[task].first].estimator->build_curve(curves[task].second);
  });

  // A row's work: its single and its pairs with the later candidates.
  auto row_work = [&](size_t g, int wear, size_t i) {
    const size_t last = found[g].wear_starts[wear + 1];
    return 1.0 + (p_.mix ? static_cast<double>(last - i - 1) * (found[g].n - 1) : 0.0);
  };
  double total = 0;
  for (size_t g = 0; g < found.size(); ++g)
    for (int wear = 0; wear < WEAR_COUNT; ++wear)
      for (size_t i = found[g].wear_starts[wear]; i < found[g].wear_starts[wear + 1]; ++i) total += row_work(g, wear, i);
  // Slices of about a quarter of a worker's share each, so the last to end
  // is a small one.
  const double target =
      options_.slice_work > 0 ? options_.slice_work : std::max(total / (pool_->size() * 4.0), 256.0);
  std::vector<Slice> slices;
  std::vector<std::vector<size_t>> of_group(found.size());
  for (size_t g = 0; g < found.size(); ++g) {
    for (int wear = 0; wear < WEAR_COUNT; ++wear) {
      const size_t first = found[g].wear_starts[wear], last = found[g].wear_starts[wear + 1];
      size_t from = first;
      do {
        Slice s;
        s.group = g;
        s.wear = wear;
        s.from = from;
        while (from < last && (s.work < target || from == s.from)) s.work += row_work(g, wear, from++);
        s.to = from;
        of_group[g].push_back(slices.size());
        slices.push_back(std::move(s));
      } while (from < last);
    }
  }
  // A wear of a group is one step of the progress, told when its last slice ends.
  std::vector<std::atomic<int>> slices_left(found.size() * WEAR_COUNT);
  for (const Slice& s : slices) slices_left[s.group * WEAR_COUNT + s.wear]++;
  std::vector<size_t> order(slices.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return slices[x].work > slices[y].work; });

  auto run_slice = [&](Slice& s) {
    GroupEstimates& f = found[s.group];
    GroupEstimator& est = *f.estimator;
    estimate_rows(f.cands, f.wear_starts[s.wear + 1], s.from, s.to, f.n, p_,
                  [&](int coll, double avg) { return est.estimate_in(coll, avg, s.memo); }, s.entries, s.combos);
  };
  pool_->run(order.size(), [&](size_t task, int) {
    check_stop();
    Slice& s = slices[order[task]];
    run_slice(s);
    if (--slices_left[s.group * WEAR_COUNT + s.wear] == 0) step_done();
  });

  std::atomic<long long> again_total{0};
  pool_->run(found.size(), [&](size_t g, int) {
    GroupEstimates& f = found[g];
    MemoMap& memo = f.estimator->memo();
    std::vector<size_t> again;
    for (size_t i : of_group[g]) {
      bool differs = false;
      for (const auto& [key, v] : slices[i].memo.own) {
        auto [it, fresh] = memo.emplace(key, v);
        if (!fresh && !same_value(it->second, v)) differs = true;
      }
      if (differs) again.push_back(i);
    }
    again_total += static_cast<long long>(again.size());
    for (size_t i : again) {
      check_stop();
      Slice& s = slices[i];
      s.entries.clear();
      s.combos = 0;
      s.memo.own.clear();
      s.memo.settled = &memo;
      run_slice(s);
    }
    size_t count = 0;
    for (size_t i : of_group[g]) count += slices[i].entries.size();
    f.entries.reserve(count);
    for (size_t i : of_group[g]) {
      f.entries.insert(f.entries.end(), slices[i].entries.begin(), slices[i].entries.end());
      f.combos += slices[i].combos;
      slices[i] = Slice{};
    }
    if (!(p_.mix && p_.mix_max > 2)) f.estimator.reset();
  });
  slices_ = static_cast<long long>(slices.size());
  slices_again_ = again_total;
}

// The groups' candidates and estimates joined in group order, as one thread
// going through the groups would have found them.
void Scanner::estimate_stage(const std::vector<GroupCandidates>& groups) {
  std::vector<GroupEstimates> found(groups.size());
  if (pool_->size() == 1) {
    for (size_t g = 0; g < groups.size(); ++g) found[g] = estimate_group(groups[g]);
  } else {
    estimate_sliced(groups, found);
  }
  size_t cands = cands_.size(), entries = entries_.size();
  for (const GroupEstimates& f : found) {
    cands += f.cands.size();
    entries += f.entries.size();
  }
  cands_.reserve(cands);
  entries_.reserve(entries);
  for (GroupEstimates& f : found) {
    const uint32_t offset = static_cast<uint32_t>(cands_.size());
    cands_.insert(cands_.end(), f.cands.begin(), f.cands.end());
    for (Entry e : f.entries) {
      e.a += offset;
      if (e.b != kNone) e.b += offset;
      entries_.push_back(e);
    }
    combos_ += f.combos;
    f.entries.clear();
    f.entries.shrink_to_fit();
  }
  groups_ = std::move(found);
}

void Scanner::wide_stage(const WideFloor& floor) {
  std::vector<GroupWide> found(groups_.size());
  pool_->run(groups_.size(), [&](size_t task, int) {
    check_stop();
    GroupEstimates& g = groups_[task];
    if (!g.estimator) return;
    for (int wear = 0; wear < WEAR_COUNT; ++wear)
      wide_mixes(found[task], g.cands, *g.estimator, p_, floor, g.wear_starts[wear], g.wear_starts[wear + 1], g.n);
  });
  // Candidates were joined in group order: each group's begin where the
  // groups before it end.
  uint32_t offset = 0;
  for (size_t t = 0; t < groups_.size(); ++t) {
    const uint32_t wide_offset = static_cast<uint32_t>(wide_.size());
    for (WideMix w : found[t].mixes) {
      for (int i = 0; i < w.size; ++i) w.member[i] += offset;
      wide_.push_back(w);
    }
    for (Entry e : found[t].entries) {
      e.a += offset;
      e.wide += wide_offset;
      entries_.push_back(e);
    }
    combos_ += found[t].combos;
    offset += static_cast<uint32_t>(groups_[t].cands.size());
  }
}

Parts Scanner::parts_of(const Entry& e) const {
  Parts parts;
  if (e.wide != kNone) {
    const WideMix& w = wide_[e.wide];
    for (int i = 0; i < w.size; ++i) parts.add(&cands_[w.member[i]], w.count[i]);
    return parts;
  }
  parts.add(&cands_[e.a], e.k);
  if (e.b != kNone) parts.add(&cands_[e.b], e.n - e.k);
  return parts;
}

std::optional<Collected> Scanner::collected_of(const Entry& e, ContractResult&& result, int worker) const {
  if (!result.missing.empty() || result.profit <= 0 || result.p_profit < p_.min_p_profit) return std::nullopt;
  Collected item;
  item.result = std::move(result);
  item.worker = worker;
  const Parts parts = parts_of(e);
  int most = -1;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& [c, count] = parts[i];
    item.spec.push_back(ScanSpecRow{c->skin, c->variant, c->flt, count});
    if (count > most) {
      most = count;
      item.main = i;
    }
  }
  return item;
}

void Scanner::evaluate_batch(std::vector<Evaluated>& batch, const EvalOptions& base,
                             std::vector<Collected>& freeing) {
  std::vector<std::vector<ContractInput>> inputs_of(pool_->size());  // each worker's, reused
  // First one task per worker whose evaluations made what is freed, so no
  // two threads free into one heap at once.
  FreeLists lists(pool_->size());
  for (Collected& c : freeing) lists.add(c);
  const size_t frees = freeing.empty() ? 0 : lists.size();
  pool_->run(frees + batch.size(), [&](size_t task, int worker) {
    if (task < frees) {
      lists.take_one(worker);
      return;
    }
    Evaluated& ev = batch[task - frees];
    if (!ev.done || ev.cached) return;
    const Entry& e = entries_[ev.entry];
    std::vector<ContractInput>& inputs = inputs_of[worker];
    inputs.clear();
    auto add = [&](const Candidate& c, int count) {
      for (int i = 0; i < count; ++i) inputs.push_back(ContractInput{c.skin, c.flt, c.variant, std::nullopt});
    };
    for (const auto& [c, count] : parts_of(e)) add(*c, count);
    EvalOptions eo = base;
    eo.quotes = quotes_.get();
    ev.worker = worker;
    try {
      ev.result = evaluate_full(db_, view_, inputs, eo);
    } catch (...) {
      ev.failed = true;
    }
  });
}

// What a walk that only finds where it fills (its contracts are never
// returned) reads of a result: whether it is kept and how it sorts.
ContractResult walk_summary(const ContractResult& r) {
  ContractResult s;
  s.profit = r.profit;
  s.roi = r.roi;
  s.p_profit = r.p_profit;
  s.missing = r.missing;
  return s;
}

// The best estimates in full, best first, until `want` contracts are kept.
// Repeats are told apart in order, then a batch of the next estimates is
// evaluated on the workers and taken in order; what a batch evaluated past
// the last one needed is dropped, so the kept contracts and the count of
// evaluations are those of one thread going down the list.
std::vector<Collected> Scanner::evaluation_stage(long long& evaluations, std::optional<double>* stop_key) {
  const bool by_roi = p_.sort == "roi" || p_.sort == "stable";
  // Each entry's sort key beside its index, so ordering reads one array.
  struct Ranked {
    double key;
    uint32_t index;
  };
  std::vector<Ranked> order(entries_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {by_roi ? entries_[i].roi : entries_[i].profit, i};
  // A stable sort by the estimate: equal keys keep the order they were found in.
  auto before = [](const Ranked& x, const Ranked& y) {
    if (x.key != y.key) return x.key > y.key;
    return x.index < y.index;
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

  EvalOptions eo;
  eo.buy = p_.buy;
  eo.sell = p_.sell;
  eo.min_out_volume = p_.min_out_volume;
  eo.sell_mode = mode_;
  // Most contracts evaluated are dropped: only those in the result get
  // their texts (result_of).
  eo.texts = false;

  std::vector<Collected> collected;
  collected.reserve(want);
  std::map<MainInput, std::vector<size_t>> best_of_main;
  // On many workers the dropped contracts are set aside and, once a few
  // hundred wait, freed on the workers while the next batch is evaluated;
  // the last walk leaves the rest to result_of, an earlier one frees them at
  // its end. One thread frees each as it comes, while it is still in the cache.
  constexpr size_t kFreeTogether = 256;
  std::vector<Collected> dropped;
  std::set<RepeatKey> seen;
  // Mixes of three or more collections come in hundreds of variations of
  // one main input: past five collected of a main input, the walk passes
  // over the rest, which the diversity limit would drop anyway.
  const bool cap_mains = p_.mix && p_.mix_max > 2 && !p_.all_variants;
  // Each candidate's main input as a number, so an entry's is looked up
  // (candidates of one skin, variant and float to 3 decimals share one).
  std::vector<uint32_t> main_number;
  uint32_t mains = 0;
  if (cap_mains) {
    using MainKey = std::tuple<const Skin*, int, double>;
    std::map<MainKey, uint32_t> numbers;
    main_number.reserve(cands_.size());
    for (const Candidate& c : cands_) {
      auto [it, fresh] =
          numbers.emplace(MainKey{c.skin, static_cast<int>(c.variant), round_to(c.flt, 3)}, mains);
      mains += fresh;
      main_number.push_back(it->second);
    }
  }
  std::vector<int> collected_mains(mains), pending_mains(mains);
  std::vector<uint32_t> pending_touched;  // the main inputs pending_mains counts in this batch
  // The candidate with the most items (the first of equals).
  auto main_of = [&](const Entry& e) {
    if (e.wide != kNone) {
      const WideMix& w = wide_[e.wide];
      int main = 0;
      for (int i = 1; i < w.size; ++i)
        if (w.count[i] > w.count[main]) main = i;
      return main_number[w.member[main]];
    }
    return main_number[e.b != kNone && e.n - e.k > e.k ? e.b : e.a];
  };
  const size_t min_batch = static_cast<size_t>(pool_->size()) * 4;
  size_t pos = 0;
  std::vector<Evaluated> batch;
  while (pos < order.size() && collected.size() < want) {
    check_stop();
    // The next estimates that are no repeat, as many as may still be kept
    // but no more than kMaxBatch, so the results a batch drops stay few
    // (one thread takes one at a time).
    batch.clear();
    const size_t room = pool_->size() > 1 ? std::min(std::max(want - collected.size(), min_batch), kMaxBatch) : 1;
    batch.reserve(room);
    size_t taken = 0;
    for (uint32_t mk : pending_touched) pending_mains[mk] = 0;
    pending_touched.clear();
    for (; pos < order.size() && taken < room; ++pos) {
      if (pos >= sorted) sort_more();
      const Entry& e = entries_[order[pos].index];
      if (cap_mains) {
        const uint32_t mk = main_of(e);
        const int done = collected_mains[mk];
        if (done >= 5) continue;
        // Whether this one is walked depends on how the pending ones of its
        // main input fare: the batch ends before it.
        if (done + pending_mains[mk] >= 5) break;
        if (pending_mains[mk]++ == 0) pending_touched.push_back(mk);
      }
      RepeatKey key;
      for (const auto& [c, count] : parts_of(e))
        key.parts[key.n++] = {std::string_view(c->skin->id()), static_cast<int>(c->variant), round_to(c->flt, 4), count};
      for (size_t i = 1; i < key.n; ++i)  // a few parts: sorted in place
        for (size_t j = i; j > 0 && key.parts[j] < key.parts[j - 1]; --j) std::swap(key.parts[j], key.parts[j - 1]);
      const bool repeat = !seen.insert(key).second;
      if (cap_mains && repeat) --pending_mains[main_of(e)];
      batch.push_back(Evaluated{order[pos].index, !repeat, false, false, {}});
      Evaluated& added = batch.back();
      if (!repeat && !evaluated_.empty()) {
        // Evaluated by an earlier walk: its result as it was (the last walk
        // takes it, the others copy it).
        auto hit = evaluated_.find(added.entry);
        if (hit != evaluated_.end()) {
          added.failed = hit->second.failed;
          if (stop_key) {
            added.result = walk_summary(hit->second.result);
          } else {
            added.result = std::move(hit->second.result);
            evaluated_.erase(hit);
          }
          added.cached = true;
        }
      }
      taken += !repeat;
    }
    // What the batches before dropped is freed while this one is evaluated.
    std::vector<Collected> freeing;
    if (dropped.size() >= kFreeTogether) freeing.swap(dropped);
    evaluate_batch(batch, eo, freeing);
    for (size_t i = 0; i < batch.size(); ++i) {
      Evaluated& ev = batch[i];
      if (!ev.done) continue;
      if (collected.size() >= want) {
        // Evaluated ahead of need: the estimates from here on are walked
        // again by no one (the stage ends), so nothing else changes.
        break;
      }
      ++evaluations;
      if (stop_key && !ev.cached) {
        ContractResult summary = walk_summary(ev.result);
        evaluated_.emplace(ev.entry, Evaluated{ev.entry, true, ev.failed, false, std::move(ev.result)});
        ev.result = std::move(summary);
      }
      if (ev.failed) continue;
      if (auto item = collected_of(entries_[ev.entry], std::move(ev.result), ev.worker)) {
        if (cap_mains) ++collected_mains[main_of(entries_[ev.entry])];
        collected.push_back(std::move(*item));
        keep_best_of_main(collected, best_of_main, pool_->size() > 1 ? &dropped : nullptr);
        if (stop_key && collected.size() >= want) *stop_key = by_roi ? entries_[ev.entry].roi : entries_[ev.entry].profit;
      }
    }
  }
  // The last walk's leftovers are freed with the result's (result_of).
  if (stop_key) {
    if (!dropped.empty()) free_all(dropped);
  } else {
    dropped_ = std::move(dropped);
  }
  return collected;
}

void Scanner::free_all(std::vector<Collected>& items) {
  FreeLists lists(pool_->size());
  for (Collected& c : items) lists.add(c);
  pool_->run(lists.size(), [&](size_t, int worker) {
    lists.take_one(worker);
  });
  items.clear();
}

bool Scanner::sorts_before(const ContractResult& a, const ContractResult& b) const {
  if (p_.sort == "profit") return a.profit > b.profit;
  if (p_.sort == "p_profit") {
    if (a.p_profit != b.p_profit) return a.p_profit > b.p_profit;
    return a.roi > b.roi;
  }
  return a.roi > b.roi;
}

void Scanner::keep_best_of_main(std::vector<Collected>& collected, std::map<MainInput, std::vector<size_t>>& best,
                                std::vector<Collected>* dropped) const {
  if (p_.all_variants) return;  // no limit per main input
  constexpr size_t kPerMain = 5;
  const size_t added = collected.size() - 1;
  std::vector<size_t>& mine = best[main_input(collected[added])];
  if (mine.size() < kPerMain) {
    mine.push_back(added);
    return;
  }
  // x comes after y in the result's order: equals stay in the order kept.
  auto after = [&](size_t x, size_t y) {
    if (sorts_before(collected[y].result, collected[x].result)) return true;
    if (sorts_before(collected[x].result, collected[y].result)) return false;
    return x > y;
  };
  size_t worst = 0;
  for (size_t i = 1; i < mine.size(); ++i)
    if (after(mine[i], mine[worst])) worst = i;
  size_t out = added;
  if (after(mine[worst], added)) std::swap(out, mine[worst]);
  Collected& gone = collected[out];
  if (dropped) dropped->push_back(std::move(gone));
  gone = Collected{};
  gone.dropped = true;
}

ScanResult Scanner::result_of(std::vector<Collected>& collected) {
  // The contracts not dropped, sorted stably as indexes (moving the
  // contracts themselves costs more than comparing them).
  std::vector<uint32_t> order;
  order.reserve(collected.size());
  for (uint32_t i = 0; i < collected.size(); ++i)
    if (!collected[i].dropped) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return sorts_before(collected[a].result, collected[b].result); });

  std::vector<uint32_t> kept;
  std::map<MainInput, int> per_main;
  for (uint32_t i : order) {
    if (static_cast<long long>(kept.size()) >= p_.limit) break;
    const MainInput mk = main_input(collected[i]);
    if (!p_.all_variants && per_main[mk] >= 5) continue;
    ++per_main[mk];
    kept.push_back(i);
  }
  // One run of the workers: the quote cache freed, then what each worker's
  // evaluations made and the result does not keep (one task per worker, so
  // no two threads free into one heap at once), then the kept contracts'
  // texts, a few dozen a task.
  std::vector<bool> keep(collected.size());
  for (uint32_t i : kept) keep[i] = true;
  DisplayNames display(db_.record_count());
  auto read_names = [&](const Skin& s) {
    DisplayName& d = display[static_cast<size_t>(s.index())];
    if (d.known) return;
    d = DisplayName{true, s.name(), s.collection_name()};
  };
  for (uint32_t i : kept) {
    for (const InputRow& row : collected[i].result.inputs) read_names(*row.skin);
    for (const OutcomeRow& row : collected[i].result.outputs) read_names(*row.skin);
  }
  FreeLists lists(pool_->size());
  for (size_t i = 0; i < collected.size(); ++i)
    if (!keep[i] && !collected[i].dropped) lists.add(collected[i]);
  for (Collected& c : dropped_) lists.add(c);
  constexpr size_t kNamesTogether = 32;
  const size_t frees = lists.size(), names = (kept.size() + kNamesTogether - 1) / kNamesTogether;
  pool_->run(1 + frees + names, [&](size_t task, int worker) {
    if (task == 0) {
      quotes_.reset();
    } else if (task <= frees) {
      lists.take_one(worker);
    } else {
      const size_t first = (task - 1 - frees) * kNamesTogether;
      for (size_t k = first; k < std::min(kept.size(), first + kNamesTogether); ++k)
        fill_texts(collected[kept[k]].result, &display);
    }
  });
  dropped_.clear();
  ScanResult out;
  out.results.reserve(kept.size());
  for (uint32_t i : kept) out.results.push_back(ScanRow{std::move(collected[i].result), std::move(collected[i].spec)});
  out.candidates = static_cast<long long>(entries_.size());
  out.combos = combos_;
  out.params = p_.to_json();
  return out;
}

// The scan's stages: the candidates, their estimates (one group per
// worker), the best estimates evaluated in full (in batches on the
// workers), then the kept contracts sorted and thinned out into the result.
ScanResult Scanner::run() {
  const double started = clock().now();
  check_stop();
  const std::vector<GroupCandidates> groups = candidate_stage();
  total_steps_ = static_cast<int>(groups.size()) * WEAR_COUNT;
  estimate_stage(groups);

  long long evaluations = 0;
  std::vector<Collected> collected;
  if (p_.mix && p_.mix_max > 2) {
    // The walk over the singles and pairs alone: where it fills is as far
    // as the walk over every entry can go, since more entries only fill it
    // sooner. Wider mixes whose key cannot pass that point are never walked,
    // so only those that can are made.
    // Round by round: the sets of three against where the singles and pairs
    // fill the walk, the sets of four against where those fill it, and so on.
    WideFloor floor;
    floor.by_roi = p_.sort == "roi" || p_.sort == "stable";
    for (int size = 3; size <= p_.mix_max; ++size) {
      std::optional<double> stop;
      evaluation_stage(evaluations, &stop);
      if (stop) floor.floor = *stop;
      floor.size = size;
      wide_stage(floor);
    }
    groups_.clear();
    evaluations = 0;
  }
  const double estimated = clock().now();
  collected = evaluation_stage(evaluations);
  evaluated_.clear();

  const double evaluated = clock().now();
  ScanResult out = result_of(collected);
  out.seconds = round_to(clock().now() - started, 1);
  if (options_.stats) {
    ScanStats& s = *options_.stats;
    s.estimate_seconds = estimated - started;
    s.evaluation_seconds = evaluated - estimated;
    s.output_seconds = clock().now() - evaluated;
    s.combos = combos_;
    s.candidates = static_cast<long long>(entries_.size());
    s.evaluations = evaluations;
    s.threads = pool_->size();
    s.slices = slices_;
    s.slices_again = slices_again_;
  }
  return out;
}

}  // namespace

ScanResult scan_contracts(const SkinDB& db, const PriceView& prices, const ScanParams& params,
                          const ScanOptions& options) {
  Scanner s(db, prices, params, options);
  return s.run();
}

Json scan(const SkinDB& db, const PriceView& prices, const ScanParams& params, const ScanProgress& progress,
          ScanStats* stats) {
  ProgressFns p(progress);
  ScanOptions o;
  o.progress = &p;
  o.stats = stats;
  return scan_contracts(db, prices, params, o).to_json();
}

Json scan(const SkinDB& db, const PriceView& prices, const Json& params, const ScanProgress& progress,
          ScanStats* stats) {
  return scan(db, prices, ScanParams::from_json(params), progress, stats);
}

Json scan(const SkinDB& db, const PriceBook& book, const ScanParams& params, const ScanProgress& progress) {
  return scan(db, book.view(), params, progress);
}

}  // namespace orv
