#include "support/reference_scan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "core/calc/evaluation.h"
#include "core/scanner/scanner.h"
#include "core/scanner/wide_mixes.h"
#include "core/util/rounding.h"

namespace orv::test {

namespace {

struct Cand {
  double price;
  double norm;
  const Skin* skin;
  std::string variant;
  double flt;
};

struct Est {
  double roi, profit;
  std::vector<std::pair<Cand, int>> parts;
};

}  // namespace

Json reference_scan(const SkinDB& db, const PriceView& view, const Json& params) {
  // The page's parameters over the defaults (the same reading as the scan's).
  Json p = scan_defaults();
  for (auto it = params.begin(); it != params.end(); ++it) p[it.key()] = it.value();
  std::string buy_word = p["buy"], sell_word = p["sell"];
  auto buy = parse_source(buy_word);
  auto sell = parse_source(sell_word);
  std::optional<SellMode> mode;
  if (view.terms().mode == SellMode::history && (sell_word == "steam" || sell_word == "best")) mode = SellMode::ask;
  if (buy_word == "order") {
    p["float_pos"] = 0.5;
    p["min_volume"] = std::max(p["min_volume"].get<long long>(), static_cast<long long>(p.value("order_min_lots", 150)));
  }
  double budget = p["budget"].get<double>();
  long long min_volume = p["min_volume"].get<long long>();
  long long min_out = p["min_out_volume"].get<long long>();
  double float_pos = p["float_pos"].get<double>();
  bool souvenir = p["souvenir"].get<bool>();
  std::vector<std::string> variants{"normal"};
  if (p["stattrak"].get<bool>()) variants.push_back("stattrak");

  std::vector<Est> entries;
  long long combos = 0;
  auto consider = [&](std::vector<std::pair<Cand, int>> parts, double cost, std::optional<double> est) {
    ++combos;
    if (budget && cost > budget) return;
    if (!est || !(*est > cost)) return;
    entries.push_back({*est / cost - 1, *est - cost, std::move(parts)});
  };
  // By set size: the sets of three of every group, then those of four, ...
  std::vector<std::vector<Est>> wide_entries(6);
  auto consider_wide = [&](std::vector<std::pair<Cand, int>> parts, double cost, double est) {
    ++combos;
    if (!(est > cost)) return;
    const size_t size = parts.size();
    wide_entries[size].push_back({est / cost - 1, est - cost, std::move(parts)});
  };

  for (const std::string& variant : variants) {
    Variant out_variant = *parse_variant(variant);
    for (int r = 0; r <= 5; ++r) {
      int n = contract_size(r);
      std::vector<std::string> colls;
      for (const Collection& c : db.collections())
        if (!db.by_coll_rarity(c.id, r).empty() && !db.outputs(c.id, r, out_variant).empty()) colls.push_back(c.id);
      std::map<std::pair<std::string, double>, std::optional<double>> memo;
      auto estimate = [&](const std::string& coll, double avg) -> std::optional<double> {
        auto key = std::make_pair(coll, round_to(avg, 5));
        if (auto it = memo.find(key); it != memo.end()) return it->second;
        const auto& outs = db.outputs(coll, r, out_variant);
        double sum = 0;
        std::optional<double> value;
        bool ok = true;
        for (const Skin* o : outs) {
          auto q = view.sell(o->hash_name(wear_for_float(o->denorm(avg)), variant), *sell, mode);
          if (!q) {
            ok = false;
            break;
          }
          if (q->volume >= min_out) sum += q->net;
        }
        if (ok) value = sum / outs.size();
        memo[key] = value;
        return value;
      };
      std::vector<std::vector<Cand>> wear_cands;
      for (const WearBand& band : WEARS) {
        std::vector<Cand> cands;
        for (const std::string& coll : colls) {
          std::optional<Cand> best;
          for (const Skin* s : db.by_coll_rarity(coll, r)) {
            if (std::find(s->wears().begin(), s->wears().end(), band.name) == s->wears().end()) continue;
            std::vector<std::string> tries;
            if (variant == "stattrak") {
              if (s->stattrak()) tries.push_back("stattrak");
            } else {
              tries.push_back("normal");
              if (souvenir && s->souvenir() && r < 5) tries.push_back("souvenir");
            }
            double start = std::max(band.lower, s->min_float());
            double end = std::min(band.upper - 0.0001, s->max_float());
            if (start > end) continue;
            double f = start + float_pos * (end - start);
            if (wear_for_float(f) != band.name) continue;
            for (const std::string& t : tries) {
              auto q = view.buy(s->hash_name(band.name, t), *buy);
              if (!q || q->volume < min_volume) continue;
              if (!best || q->price < best->price) best = Cand{q->price, s->norm(f), s, t, f};
            }
          }
          if (best) cands.push_back(*best);
        }
        for (size_t i = 0; i < cands.size(); ++i) {
          const Cand& a = cands[i];
          consider({{a, n}}, n * a.price, estimate(a.skin->collection(), a.norm));
          if (!p["mix"].get<bool>()) continue;
          for (size_t j = i + 1; j < cands.size(); ++j) {
            const Cand& b = cands[j];
            for (int k = 1; k < n; ++k) {
              double cost = k * a.price + (n - k) * b.price;
              if (budget && cost > budget) continue;
              double avg = (k * a.norm + (n - k) * b.norm) / n;
              auto ea = estimate(a.skin->collection(), avg);
              auto eb = estimate(b.skin->collection(), avg);
              if (!ea || !eb) continue;
              consider({{a, k}, {b, n - k}}, cost, (k * *ea + (n - k) * *eb) / n);
            }
          }
        }
        wear_cands.push_back(cands);
      }
      // Mixes of three or more collections, after the singles and pairs of
      // every wear: every set of one wear's candidates in order and every
      // split of the n items with at least one each. Their estimates read
      // what the singles and pairs remembered and remember nothing; they
      // follow every other estimate.
      for (const std::vector<Cand>& cands : wear_cands) {
        long long mix_max = p.value("mix_max", 2LL);
        if (!p["mix"].get<bool>()) mix_max = 2;
        auto peek = [&](const std::string& coll, double avg) -> std::optional<double> {
          auto key = std::make_pair(coll, round_to(avg, 5));
          if (auto it = memo.find(key); it != memo.end()) return it->second;
          const auto& outs = db.outputs(coll, r, out_variant);
          double sum = 0;
          for (const Skin* o : outs) {
            auto q = view.sell(o->hash_name(wear_for_float(o->denorm(avg)), variant), *sell, mode);
            if (!q) return std::nullopt;
            if (q->volume >= min_out) sum += q->net;
          }
          return sum / outs.size();
        };
        for (int m = 3; m <= mix_max && m <= n; ++m) {
          if (!wide_size_affordable(cands.size(), n, m)) continue;
          std::vector<size_t> set;
          std::vector<int> counts;
          std::function<void(int, int)> split = [&](int at, int left) {
            if (at == m - 1) {
              counts[at] = left;
              double cost = 0, avg = 0;
              for (int i = 0; i < m; ++i) cost += counts[i] * cands[set[i]].price;
              if (budget && cost > budget) return;
              for (int i = 0; i < m; ++i) avg += counts[i] * cands[set[i]].norm;
              avg /= n;
              double est = 0;
              for (int i = 0; i < m; ++i) {
                auto e = peek(cands[set[i]].skin->collection(), avg);
                if (!e) return;
                est += counts[i] * *e;
              }
              std::vector<std::pair<Cand, int>> parts;
              for (int i = 0; i < m; ++i) parts.emplace_back(cands[set[i]], counts[i]);
              consider_wide(std::move(parts), cost, est / n);
              return;
            }
            for (int k = 1; k <= left - (m - 1 - at); ++k) {
              counts[at] = k;
              split(at + 1, left - k);
            }
          };
          std::function<void(size_t)> choose = [&](size_t next) {
            if (static_cast<int>(set.size()) == m) {
              counts.assign(m, 0);
              split(0, n);
              return;
            }
            for (size_t i = next; i < cands.size(); ++i) {
              set.push_back(i);
              choose(i + 1);
              set.pop_back();
            }
          };
          choose(0);
        }
      }
    }
  }

  for (auto& by_size : wide_entries)
    for (Est& e : by_size) entries.push_back(std::move(e));
  std::string sort = p["sort"];
  std::stable_sort(entries.begin(), entries.end(), [&](const Est& x, const Est& y) {
    return (sort == "roi" || sort == "stable") ? x.roi > y.roi : x.profit > y.profit;
  });
  long long limit = p["limit"].get<long long>();
  size_t want = static_cast<size_t>(std::max<long long>(limit * 3, 300));
  struct Kept {
    ContractResult res;
    Json spec;
  };
  std::vector<Kept> kept;
  std::set<std::vector<std::tuple<std::string, std::string, double, int>>> seen;
  const bool cap_mains = p["mix"].get<bool>() && p.value("mix_max", 2LL) > 2 &&
                         !(p.contains("all_variants") && truthy(p["all_variants"]));
  std::map<std::tuple<std::string, std::string, double>, int> collected_mains;
  EvalOptions eo;
  eo.buy = *buy;
  eo.sell = *sell;
  eo.min_out_volume = min_out;
  eo.sell_mode = mode;
  for (const Est& e : entries) {
    if (kept.size() >= want) break;
    std::vector<std::tuple<std::string, std::string, double, int>> key;
    for (const auto& [c, count] : e.parts) key.emplace_back(c.skin->id(), c.variant, round_to(c.flt, 4), count);
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) continue;
    // With mixes of three or more, at most five collected per main input.
    std::tuple<std::string, std::string, double> main_key;
    if (cap_mains) {
      size_t main = 0;
      for (size_t i = 1; i < e.parts.size(); ++i)
        if (e.parts[i].second > e.parts[main].second) main = i;
      main_key = {e.parts[main].first.skin->id(), e.parts[main].first.variant, round_to(e.parts[main].first.flt, 3)};
      if (collected_mains[main_key] >= 5) continue;
    }
    std::vector<ContractInput> inputs;
    for (const auto& [c, count] : e.parts)
      for (int i = 0; i < count; ++i) inputs.push_back({c.skin, c.flt, *parse_variant(c.variant), std::nullopt});
    ContractResult res;
    try {
      res = evaluate_full(db, view, inputs, eo);
    } catch (...) {
      continue;
    }
    if (!res.missing.empty() || res.profit <= 0 || res.p_profit < p["min_p_profit"].get<double>()) continue;
    Json spec = Json::array();
    for (const auto& [c, count] : e.parts)
      spec.push_back({{"skin_id", c.skin->id()}, {"name", c.skin->name()}, {"variant", c.variant}, {"float", c.flt},
                      {"count", count}, {"image", c.skin->image() ? Json(*c.skin->image()) : Json()}});
    if (cap_mains) ++collected_mains[main_key];
    kept.push_back({std::move(res), std::move(spec)});
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const Kept& x, const Kept& y) {
    if (sort == "profit") return x.res.profit > y.res.profit;
    if (sort == "p_profit") return x.res.p_profit != y.res.p_profit ? x.res.p_profit > y.res.p_profit : x.res.roi > y.res.roi;
    return x.res.roi > y.res.roi;
  });
  Json results = Json::array();
  std::map<std::tuple<std::string, std::string, double>, int> per_key;
  bool all_variants = p.contains("all_variants") && truthy(p["all_variants"]);
  for (const Kept& k : kept) {
    if (static_cast<long long>(results.size()) >= limit) break;
    size_t main = 0;
    for (size_t i = 1; i < k.spec.size(); ++i)
      if (k.spec[i]["count"].get<int>() > k.spec[main]["count"].get<int>()) main = i;
    auto mk = std::make_tuple(k.spec[main]["skin_id"].get<std::string>(), k.spec[main]["variant"].get<std::string>(),
                              round_to(k.spec[main]["float"].get<double>(), 3));
    if (!all_variants && per_key[mk] >= 5) continue;
    ++per_key[mk];
    Json row = k.res.to_json();
    row["spec"] = k.spec;
    results.push_back(row);
  }
  return Json{{"results", results}, {"candidates", entries.size()}, {"combos", combos}, {"params", p}};
}

}  // namespace orv::test
