// Hold-expiry notices: when the trade hold of a journal entry ends, the user
// is told that the received skin can be sold, with links to sell it, on the
// channels of channels.h. While the program runs its due-notice loop sends
// them; while it is closed the entry's one-time task starts
// `orvane --notify`, which does the same (desktop.h).
//
// Also the money text that the notice, the auto-scan message and the page's
// journal share.
//
// Thread safety: every function may be called from any thread. run_due
// holds the notice lock (an in-process mutex plus the file lock
// journal.json.notice.lock) from its first read to its last change, so the
// running program and a due-notice run never announce one entry twice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/settings.h"
#include "core/journal/journal.h"
#include "core/util/json.h"

namespace orv::notify {

inline constexpr std::string_view NOTICE_TITLE = "✅ Можно продавать скин из контракта";

// `_money`: an amount in US dollars as the user reads it. None: "—". In
// roubles (the `currency` setting, else RUB under the Russian interface)
// with a known, non-zero rate: whole roubles (a half to the even one), the
// thousands apart by blanks, then " ₽" ("12 346 ₽", "-1 234 ₽"); otherwise
// "$" and two decimals ("$12.50", "$-3.10").
std::string money(std::optional<double> usd, const Settings& settings, std::optional<double> rate);

struct Notice {
  std::string title;
  std::string text;
};

// The notice of an entry, in Russian (send_all translates it):
//   [Выпало: {skin}[ (float 0.0712)]]  (left out until a received skin is chosen)
//   Контракт от 05.03 14:07: 10× AK-47 | Redline + ...
//   Вложено: {cost}
//   [Ожидали получить на руки: {net of the received outcome}]
//   [(empty) / Продать на Market.CSGO: {link} / Этот скин в Steam: {link}]
//   (empty)
//   Текущая цена: Orvane → «Мои контракты».
// Reads the entry tolerantly: a field of the wrong kind is left out.
Notice entry_message(const Json& entry, const Settings& settings, std::optional<double> rate);

// Announces every due entry of the journal in file order: its notice through
// send_all, then the entry marked notified with `note` the delivery errors
// joined by "; " (null when none), then its task removed. An entry is marked
// also when every channel failed; it is never announced again unless its
// unlock time changes. Returns the number announced. A failure other than a
// channel's ends the run and passes to the caller; entries handled before
// it stay handled.
int run_due(const journal::Journal& journal, Settings& settings, std::optional<double> rate);

// The entry's task for its unlock time (created or replaced), and its
// removal (a missing task is no error); see desktop.h.
void schedule(const std::string& id, double unlock_at);
void unschedule(const std::string& id);

// What reconcile_tasks changed, and what it could not (each also in the
// error log).
struct TaskRepair {
  std::vector<std::string> scheduled, removed;  // entry ids
  std::vector<std::string> failures;
};

// At start, by the program that holds the data folder (no other program of
// the folder makes tasks): the tasks agree with the journal. An entry in the
// trade hold (status "hold", not notified, its unlock time after `now`, the
// clock's time when 0) that has no task gets one; a task whose entry the
// journal does not hold in hold (removed, sold, already notified) goes. The
// task of a due entry stays: its notice removes it. The tasks are listed
// before the journal is read, so an entry added meanwhile keeps its task. A
// failure is no reason to stop: each is logged and counted, the start goes
// on (a machine without a user systemd still gets the unit files).
TaskRepair reconcile_tasks(const journal::Journal& journal, double now = 0);

}  // namespace orv::notify
