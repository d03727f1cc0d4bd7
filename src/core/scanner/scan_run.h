// A scan run on the scan store: marking it running, scanning, storing the
// result under its scenario and saving its file.
#pragma once

#include "core/scanner/scan_params.h"
#include "core/scanner/workspace.h"

namespace orv {

// The body of a scan thread (also run by the auto-scan on its own thread):
// scans, stores the result under its scenario and saves it. Failures land in
// the scan record's `error`; the previous result of the scenario then stays
// (unless only the save failed). Always clears `running` at the end.
void run_scan(Workspace& app, const ScanParams& params);

// Marks a scan running under LOCK and bumps the verification sequence; false
// when one already runs.
bool begin_scan(Workspace& app);

// Writes the result to its scenario's file (as write_last_scan of a record).
// Throws on a failed write.
void write_last_scan(const StoredScan& result);

// Puts the saved scan of every scenario (all_last_scans) in the store, its
// names in the current language, in place of whatever the store held.
void load_saved_scans(Workspace& app);

}  // namespace orv
