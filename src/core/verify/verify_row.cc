// The stages of verifying one result row: expand its spec, settle it by the
// history bound or fetch its order books and sales histories, evaluate it,
// add premiums, float lists and fits, evaluate again, and put it in place.
#include <unordered_set>

#include "core/calc/evaluation.h"
#include "core/prices/pacing.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/log.h"
#include "core/calc/spec_rows.h"
#include "core/scanner/scan_result.h"
#include "core/verify/verify_run.h"

namespace orv {

namespace {

// What the stages read of the row they replace.
struct OldRow {
  bool verified = false;  // verified already, in full or in part
  bool too_slow = false;
  double profit = 0;
  std::optional<Source> buy, sell;
  Json spec;  // null when the row has none
  std::vector<ScanSpecRow> typed_spec;  // the spec of a typed row
  // The row's own profit and cost, as the new row's before_profit and
  // before_cost: typed, or as the row held them when it is not typed.
  std::optional<double> before_profit, before_cost;
  std::optional<Json> untyped_profit, untyped_cost;
};

std::optional<Source> source_of(const Json& row, const char* key, Source fallback) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) return fallback;
  const std::string* word = text_of(v);
  return word ? parse_source(*word) : std::nullopt;
}

Json copy_of(const Json* v) { return v ? *v : Json(); }

OldRow old_row(const ScanRow& row) {
  OldRow o;
  if (row.typed()) {
    o.verified = row.marks.checked;
    o.too_slow = row.marks.too_slow;
    o.profit = row.result.profit;
    o.buy = row.result.buy;
    o.sell = row.result.sell;
    o.spec = Json::array();
    for (const ScanSpecRow& s : row.spec) o.spec.push_back(s.to_json());
    o.typed_spec = row.spec;
    o.before_profit = row.result.profit;
    o.before_cost = row.result.cost;
    return o;
  }
  const Json& j = *row.untyped;
  o.verified = truthy(field(j, "verified")) || truthy(field(j, "verified_partial"));
  o.too_slow = truthy(field(j, "too_slow"));
  o.profit = as_number(field(j, "profit")).value_or(0.0);
  o.buy = source_of(j, "buy", Source::steam);
  o.sell = source_of(j, "sell", Source::market);
  o.spec = copy_of(field(j, "spec"));
  o.untyped_profit = copy_of(field(j, "profit"));
  o.untyped_cost = copy_of(field(j, "cost"));
  return o;
}

// The new row: the new result with the old row's spec and the marks. Typed
// when the old row's spec and profit and cost carry over into typed values
// exactly; otherwise the record with them as the old row held them.
ScanRow new_row(const SkinDB& db, const OldRow& old, ContractResult result, VerifyMarks marks) {
  ScanRow row;
  row.result = std::move(result);
  row.marks = marks;
  if (old.untyped_profit) {
    // Read back through a whole record, so only a spec the reader takes
    // exactly is typed.
    Json probe = row.to_json();
    probe["spec"] = old.spec;
    probe["before_profit"] = *old.untyped_profit;
    probe["before_cost"] = *old.untyped_cost;
    return read_scan_row(db, probe);
  }
  row.spec = old.typed_spec;
  row.marks.before_profit = old.before_profit;
  row.marks.before_cost = old.before_cost;
  return row;
}

}  // namespace

bool VerifyRun::verify_row(size_t index, const ScanRow& row) {
  const OldRow old = old_row(row);
  if (old.verified) {
    // Counted as it stands. A too-slow row is never good: the same rows
    // count the same whether this run verified them or an earlier one did.
    checked_ += 1;
    good_ += old.profit > 0 && !old.too_slow;
    mine([&](Verification& v) {
      v.checked = checked_;
      v.good = good_;
    });
    return true;
  }
  if (index % 3 == 0) set_eta(index);
  auto inputs = expand(old.spec);
  if (!inputs || !old.buy || !old.sell || *old.sell == Source::order) return true;  // skipped, not counted
  const Source buy = *old.buy, sell = *old.sell;

  if (auto bound = history_bound(*inputs, buy, sell)) {
    VerifyMarks marks;
    marks.checked = true;
    marks.pruned = true;
    return place(index, new_row(*db_, old, std::move(*bound), marks), false, true);
  }

  LiveInputs live;
  if (needs_order_books(buy)) set_phase("ladder");
  const bool missing = fetch_order_books(*inputs, buy, live.ladders);
  if (needs_histories(sell)) {
    std::vector<std::string> names = useful_histories(*book_, history_names(*db_, *inputs));
    if (!names.empty()) set_phase("history");
    fetch_histories(names);
  }
  std::optional<ContractResult> result;
  try {
    result = evaluate_row(*inputs, buy, sell, live);
  } catch (const ContractError&) {
    return true;  // skipped, not counted
  }
  const bool slow = buy == Source::order && too_slow(*result);
  const bool good = result->profit > 0 && !slow;
  VerifyMarks marks;
  marks.checked = true;
  marks.partial = missing;
  marks.too_slow = slow;
  return place(index, new_row(*db_, old, std::move(*result), marks), good, false);
}

std::optional<std::vector<ContractInput>> VerifyRun::expand(const Json& spec) const {
  if (spec.is_null()) return std::nullopt;
  try {
    return inputs_from_spec(*db_, spec);
  } catch (const ContractError&) {
    return std::nullopt;
  } catch (const RequestError&) {
    return std::nullopt;  // a stored row of the wrong shape
  }
}

std::optional<ContractResult> VerifyRun::history_bound(const std::vector<ContractInput>& inputs, Source buy,
                                                       Source sell) const {
  if (book_->sell_mode() != SellMode::history || !needs_histories(sell)) return std::nullopt;
  EvalOptions o;
  o.buy = buy;
  o.sell = sell;
  o.min_out_volume = mov_;
  o.sell_mode = SellMode::hist_opt;
  std::optional<ContractResult> bound;
  try {
    bound = evaluate(*db_, book_->view(), inputs, o);
  } catch (const ContractError&) {
    return std::nullopt;
  }
  if (bound->profit > 0) return std::nullopt;
  return bound;
}

bool VerifyRun::fetch_order_books(const std::vector<ContractInput>& inputs, Source buy, LadderMap& ladders) {
  if (!needs_order_books(buy)) return false;
  bool missing = false;
  for (const std::string& name : input_names(inputs, false)) {
    check_cancel();  // a stopped run does not queue behind another thread's request
    std::optional<DepthEntry> depth = book_->fetch_depth(name);
    if (!depth)
      missing = true;
    else if (buy != Source::order)  // buy orders only need the fresh bid and ask
      ladders[name] = std::move(depth->graph);
  }
  return missing;
}

void VerifyRun::fetch_histories(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    check_cancel();
    book_->fetch_sales(name);
  }
}

ContractResult VerifyRun::evaluate_row(const std::vector<ContractInput>& inputs, Source buy, Source sell,
                                       LiveInputs& live) {
  EvalOptions o;
  o.buy = buy;
  o.sell = sell;
  o.min_out_volume = mov_;
  ContractResult first = evaluate_live(*db_, *book_, inputs, o, live, false);
  if (!book_->csfloat_key().empty() || !book_->market_key().empty()) set_phase("listings");
  Premiums premiums = premiums_for(*book_, first);
  if (!premiums.errors.empty()) {
    std::string problem = premiums.errors.front();
    mine([&](Verification& v) { v.error = problem; });
  }
  live.premiums = std::move(premiums.map);
  PhaseListings phases = phase_listings_for(*book_, first);
  if (!phases.errors.empty()) {
    std::string problem = phases.errors.front();
    mine([&](Verification& v) { v.error = problem; });
  }
  live.phases = std::move(phases.map);
  live.lists = market_lists_for(app_, *book_, first, buy);
  if (buy == Source::order) {
    fetch_histories(input_names(inputs, false));
    live.fits = order_fits(book_->view(), first);
  }
  if (!live.any_extra()) return first;
  return evaluate_live(*db_, *book_, inputs, o, live, true);
}

bool VerifyRun::too_slow(const ContractResult& result) const {
  // The last row of a name holds that name's fit.
  std::vector<const FitRecord*> fits;
  std::unordered_set<std::string> seen;
  for (auto it = result.inputs.rbegin(); it != result.inputs.rend(); ++it)
    if (it->fit && seen.insert(it->name).second) fits.push_back(&*it->fit);
  for (const FitRecord* f : fits)
    if (!f->has_sales || !f->days || *f->days > order_max_days_) return true;
  return false;
}

bool VerifyRun::place(size_t index, ScanRow row, bool good, bool pruned) {
  Json light = eta_row(row.to_json());
  if (!result_.put(index, std::move(row))) return false;
  if (index < eta_rows_.size()) eta_rows_[index] = std::move(light);
  checked_ += 1;
  good_ += good;
  pruned_ += pruned;
  mine([&](Verification& v) {
    v.checked = checked_;
    v.good = good_;
    v.pruned = pruned_;
  });
  maybe_save();
  return true;
}

void VerifyRun::maybe_save() {
  const double now = clock().now();
  if (checked_ - saved_checked_ < VERIFY_SAVE_ROWS || now - saved_at_ <= VERIFY_SAVE_SPACING) return;
  saved_checked_ = checked_;
  saved_at_ = now;
  save_result();
}

void VerifyRun::save_result() {
  try {
    result_.save();
  } catch (const std::exception& e) {
    log_failure("verification: saving the result", e);
    std::string message = e.what();
    mine([&](Verification& v) { v.error = message; });
  }
}

void VerifyRun::set_phase(const char* phase) {
  mine([&](Verification& v) { v.phase = phase; });
}

EtaGoal VerifyRun::eta_goal() const {
  EtaGoal g;
  g.target = target_;
  g.checked = checked_;
  g.good = good_;
  g.elapsed = clock().now() - started_;
  g.max_checks = budget_.max_checks;
  g.time_limit = budget_.time_limit;
  return g;
}

void VerifyRun::set_eta(size_t from) {
  const long long eta = verify_eta(*db_, *book_, eta_rows_, from, eta_goal());
  mine([&](Verification& v) { v.eta = eta; });
}

}  // namespace orv
