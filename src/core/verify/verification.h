// The verification of a scenario's scan results against live data: the rows
// are re-evaluated from the top with the Steam order books of their inputs,
// the sales histories of their outcomes, CSFloat premiums, Market.CSGO
// float lists and buy-order fits, and each new row replaces the old one in
// the stored result under a new revision (the page sees the list change).
//
// A limited run (target > 0) ends once it has `target` good rows, after
// `max_checks` rows or after `time_limit` seconds; a full run (target 0)
// goes through every row. A run ends at its next row, or inside its next
// Steam wait, once the verification's `seq` moves on (a stop, a new start, a
// new scan). A Steam or Market.CSGO rate limit ends it with a cooldown of
// RESUME_AFTER seconds, after which it resumes by itself under the same
// `seq`, counting the rows verified so far.
//
// Runs are told apart by their own sequence number: a run that is still
// going when a newer one has started (a request in flight outlived the
// start's wait) changes neither the newer run's state nor a newer scan's
// result.
//
// Thread safety: every function may be called from any thread. LOCK
// (Workspace::lock) is held only for the test-and-set of `running`.
#pragma once

#include <string>

#include "core/scanner/workspace.h"
#include "core/verify/verify_budget.h"

namespace orv {

// One run on the calling thread, under the sequence number `own` that its
// starter set together with `running` (begin_verification).
void verify_top(Workspace& app, long long own, const std::string& key, long long target, VerifyBudget budget = {});

// Under LOCK: a new sequence number, `running`, no cooldown, the key. Returns
// the run's sequence number.
long long begin_verification(Workspace& app, const std::string& key);

// Stops any run or waiting resume (`seq` + 1, no cooldown) and waits until
// no run is marked running or `timeout` seconds have passed (clock time,
// polled every 0.2 s). Sets no `user_stop`.
void stop_verification_and_wait(Workspace& app, double timeout = STOP_WAIT);

// The stop route: `user_stop`, `seq` + 1, no cooldown; does not wait.
void stop_verification(Workspace& app);

// Stops the previous run, marks the new one running and starts it on a
// background thread. Throws RouteError 503 when the program is closing.
void start_verification(Workspace& app, const std::string& key, long long target);

// For the auto-scan: stops the previous run, then verifies `key` with the
// default budget on the calling thread and returns when the run has ended.
void run_verification(Workspace& app, const std::string& key, long long target);

// Waits out the cooldown of the run `seq` and runs it again, unless the
// sequence number moved on or another run started meanwhile.
void resume_later(Workspace& app, long long seq, long long target, const std::string& key);

}  // namespace orv
