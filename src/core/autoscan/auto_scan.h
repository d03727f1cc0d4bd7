// The auto-scan: every few hours (the auto-scan loop) or on the page's
// request, a scan of the chosen scenario with the user's last parameters of
// that scenario, a verification of its best rows when its prices rest on
// Steam, and a notice of the good contracts not announced before.
//
// Thread safety: auto_run runs on the calling thread (the loop's, or one the
// route starts); it takes LOCK only for the test-and-set of the scan and
// verification flags.
#pragma once

#include <string>
#include <vector>

#include "core/util/json.h"
#include "core/scanner/workspace.h"

namespace orv {

inline constexpr size_t AUTO_SEEN_MAX = 500;   // announced contract keys kept
inline constexpr long long AUTO_VERIFY_TARGET = 20;
inline constexpr size_t AUTO_NOTICE_ROWS = 5;  // rows shown in one notice

// The notice of new contracts: its title and text, in Russian (the channels
// translate them), each amount formatted with `money`.
struct AutoNotice {
  std::string title;
  std::string text;
};
AutoNotice auto_notice(const std::vector<Json>& rows, const std::string& key,
                       const std::function<std::string(std::optional<double>)>& money);

// The rows of a result an auto-scan announces, best `roi` first: profit
// above 0, not too slow, verified when `verified_only`, `roi` at least
// `min_roi`, and a contract key not among `seen`.
std::vector<Json> new_good_rows(const Json& result, double min_roi, bool verified_only, const Json& seen);
std::vector<Json> new_good_rows(const StoredScan& result, double min_roi, bool verified_only, const Json& seen);

// True when the timer is due: auto-scan on, no run going, `hours` passed
// since the last run.
bool auto_due(Workspace& app, double now);

// Under LOCK: marks a run as going unless one already goes (and, with
// `idle_only`, unless a scan or a verification runs). Whoever starts a run
// claims it first, so two starts never run side by side.
bool claim_auto_run(Workspace& app, bool idle_only);

// One run on the calling thread. Never throws: a failure goes to AUTO's
// `error` and the error log; every run, a refused one included, ends with
// `auto_last` saved.
void auto_run(Workspace& app);

}  // namespace orv
