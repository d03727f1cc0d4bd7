// What the page sends as scan parameters.
#include "core/scanner/scan_params.h"
#include "fuzz_target.h"

void fuzz_one(std::string_view input) {
  auto doc = orv::try_parse_json(input);
  if (!doc) return;
  orv::ScanParams p = orv::ScanParams::from_json(*doc);
  // What the scan keeps it reads back the same.
  orv::Json kept = p.with_scenario_overrides().to_json();
  if (orv::ScanParams::from_json(kept).to_json() != kept) __builtin_trap();
}
