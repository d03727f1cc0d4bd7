// A scan's result as values: the contracts it kept, each with the spec rows
// it was made of, and the counts of the scan. JSON is made from it only when
// it is stored or sent.
#pragma once

#include <string>
#include <vector>

#include "core/calc/contract_result.h"
#include "core/data/skin.h"
#include "core/util/json.h"

namespace orv {

// One spec row of a scanned contract: `count` items of one skin in one
// variant at one float.
struct ScanSpecRow {
  const Skin* skin = nullptr;
  Variant variant = Variant::Normal;
  double flt = 0;
  int count = 0;
  // {"skin_id", "name", "variant", "float", "count", "image"}
  Json to_json() const;
};

struct ScanRow {
  ContractResult result;
  std::vector<ScanSpecRow> spec;
  // The contract result's record with its `spec`.
  Json to_json() const;
};

struct ScanResult {
  std::vector<ScanRow> results;
  long long candidates = 0;
  long long combos = 0;
  double seconds = 0;  // to 1 decimal
  Json params;         // the scan's parameters with the overrides of "order" buying
  // {"results", "candidates", "combos", "seconds", "params"}
  Json to_json() const;
  // The same, freeing each row once it is in the record, so the two forms
  // are never held whole at once; the rows are empty afterwards.
  Json take_json();
  // The record with `results` null: its fields besides the rows, in order.
  Json fields_json() const;
};

}  // namespace orv
