// What the program's workflows (a scan run, a verification, the Steam check
// of one contract, an auto-scan run, the problem report) work with: the
// catalogue, the price book and the rate holder as they are published, the
// scan store and the auto-scan state. The application object is one; tests
// may build a workspace alone.
//
// The workspace owns the tasks its workflows run on (`tasks`: the scans, the
// verifications and their resumes, the auto-scan runs, the start-up and the
// loops); they end with it: its end stops them and joins them before any
// record they use goes.
//
// Thread safety: the published objects are set once and then only read; the
// stores lock themselves. `lock` (LOCK) serialises only the test-and-set of
// the running flags of the scan, the verification and the auto-scan; it is
// never held across a download or a scan.
#pragma once

#include <optional>

#include "core/scanner/scan_store.h"
#include "core/util/mutex.h"
#include "core/util/published.h"
#include "core/util/tasks.h"

namespace orv {

class SkinDB;
class PriceBook;
class FX;

struct Workspace {
  ScanStore state;      // STATE
  AutoState auto_state; // AUTO
  // LOCK: held for the test-and-set of a workflow's running flag (the
  // flags themselves are the stores'); never across a download or a scan.
  Mutex lock;

  Published<SkinDB> db;         // DB
  Published<PriceBook> prices;  // PRICES
  Published<FX> fxr;            // FXR

  // Last, so that it ends first: its destructor stops and joins the tasks
  // while the records above still stand. An owner that extends the
  // workspace with records of its own ends the tasks in its destructor.
  Tasks tasks;
};

// The rate the notices show roubles at: the rate holder's, or none.
std::optional<double> notice_rate(const Workspace& ws);

// Sets the book's rouble rate from the holder (none when the rate is 0).
// Serialised, so two copies racing never leave the older rate behind.
void sync_rub_per_usd(PriceBook& book, const FX& fx);

}  // namespace orv
