// A scan's result as values: the contracts it kept, each with the spec rows
// it was made of, and the counts of the scan. JSON is made from it only when
// it is stored or sent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calc/contract_result.h"
#include "core/data/skin.h"
#include "core/util/json.h"

namespace orv {

class SkinDB;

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

// What a verification wrote on a row, after its `spec`: a row checked
// against live data carries {"verified", "verified_partial"}, one settled by
// the history bound {"verified": true, "pruned": true}; both then carry the
// profit and cost the row had before, and a too slow one "too_slow": true.
struct VerifyMarks {
  bool checked = false;  // none of the marks is written otherwise
  bool pruned = false;
  bool partial = false;  // some order books could not be fetched: not verified, verified in part
  std::optional<double> before_profit, before_cost;  // null when the row had none
  bool too_slow = false;
};

struct ScanRow {
  ScanRow() = default;
  ScanRow(ContractResult r, std::vector<ScanSpecRow> s) : result(std::move(r)), spec(std::move(s)) {}

  ContractResult result;
  std::vector<ScanSpecRow> spec;
  VerifyMarks marks;
  std::optional<long long> rev;  // `_rev`, the result's revision that put the row in place
  // A stored row that does not read back into the fields above exactly (an
  // older or damaged form): kept as it came and written back unchanged.
  std::shared_ptr<const Json> untyped;

  bool typed() const { return !untyped; }
  // The contract result's record with its `spec`, then the marks and `_rev`.
  Json to_json() const;
};

// A stored row read back with the catalogue: typed when its fields read
// back into a ScanRow whose record is the row's own text, byte for byte;
// otherwise untyped, holding the row as it came. `compact` is the row's
// compact text when the caller has it (dump_compact(row) is made otherwise).
// Never throws for the row's content.
ScanRow read_scan_row(const SkinDB& db, const Json& row, std::string_view compact = {});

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
