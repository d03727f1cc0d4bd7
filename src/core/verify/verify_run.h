// One verification run (verification.h), as a small object: its lifecycle
// in verification.cc, the stages of one row in verify_row.cc.
//
// Thread safety: a run lives on one thread; it shares only the workspace's records.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/calc/contract_input.h"
#include "core/calc/contract_result.h"
#include "core/data/skin_db.h"
#include "core/prices/price_book.h"
#include "core/scanner/scan_result.h"
#include "core/verify/live_checks.h"
#include "core/verify/verify_budget.h"
#include "core/verify/verify_result.h"

namespace orv {

class VerifyRun {
 public:
  VerifyRun(Workspace& app, long long own, std::string key, long long target, VerifyBudget budget);
  // The whole run, start to end; never throws.
  void run();

 private:
  enum class End { completed, budget, stopped };

  // --- lifecycle (verification.cc) ---
  void prepare();
  End loop();
  bool budget_spent() const;
  void after_loop(End end);
  void after_cancel();
  bool after_failure(const std::exception& e);  // true: a rate limit with a cooldown set
  void finish(bool cooling_down);
  // Changes the verification record only while this run owns it (no newer
  // run has started); false otherwise.
  bool mine(const std::function<void(Verification&)>& change);
  bool seq_moved() const;
  bool user_stopped() const;

  // --- one row (verify_row.cc) ---
  // False when the stored result is no longer this run's scan.
  bool verify_row(size_t index, const ScanRow& row);
  // The inputs of a row's spec; none for a spec of the wrong shape or an unknown skin.
  std::optional<std::vector<ContractInput>> expand(const Json& spec) const;
  // The optimistic history prices' result when even they give no profit.
  std::optional<ContractResult> history_bound(const std::vector<ContractInput>& inputs, Source buy, Source sell) const;
  // Ladders of the inputs' names; true when some name has no Steam item id.
  bool fetch_order_books(const std::vector<ContractInput>& inputs, Source buy, LadderMap& ladders);
  void fetch_histories(const std::vector<std::string>& names);
  ContractResult evaluate_row(const std::vector<ContractInput>& inputs, Source buy, Source sell, LiveInputs& live);
  bool too_slow(const ContractResult& result) const;
  // Puts the new row in place, counts it and saves when due.
  bool place(size_t index, ScanRow row, bool good, bool pruned);
  void maybe_save();
  // Writes the result's file; a failure is logged and shown in `error`, and
  // the run goes on.
  void save_result();
  void set_eta(size_t from);
  EtaGoal eta_goal() const;
  void set_phase(const char* phase);

  Workspace& app_;
  std::shared_ptr<SkinDB> db_;
  std::shared_ptr<PriceBook> book_;
  const long long own_;
  const std::string key_;
  const long long target_;
  const bool full_;
  const VerifyBudget budget_;
  VerifiedResult result_;
  Json eta_rows_ = Json::array();  // eta_row of each row of the result, kept as the run places rows
  long long mov_ = 5;
  double order_max_days_ = 3;
  double started_ = 0;
  long long checked_ = 0, good_ = 0, pruned_ = 0;
  long long saved_checked_ = 0;
  double saved_at_ = -std::numeric_limits<double>::infinity();
};

}  // namespace orv
