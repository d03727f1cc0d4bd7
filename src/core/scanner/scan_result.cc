#include "core/scanner/scan_result.h"

namespace orv {

Json ScanSpecRow::to_json() const {
  Json row = Json::object();
  row["skin_id"] = skin->id();
  row["name"] = skin->name();
  row["variant"] = variant_word(variant);
  row["float"] = flt;
  row["count"] = count;
  row["image"] = skin->image() ? Json(*skin->image()) : Json();
  return row;
}

Json ScanRow::to_json() const {
  if (untyped) return *untyped;
  auto opt = [](const std::optional<double>& x) { return x ? Json(*x) : Json(); };
  Json row = result.to_json(1 + (marks.checked ? 5 : 0) + (rev ? 1 : 0));
  Json rows = Json::array();
  for (const ScanSpecRow& s : spec) rows.push_back(s.to_json());
  put(row, "spec", std::move(rows));
  if (marks.checked) {
    if (marks.pruned) {
      put(row, "verified", true);
      put(row, "pruned", true);
    } else {
      put(row, "verified", !marks.partial);
      put(row, "verified_partial", marks.partial);
    }
    put(row, "before_profit", opt(marks.before_profit));
    put(row, "before_cost", opt(marks.before_cost));
    if (marks.too_slow) put(row, "too_slow", true);
  }
  if (rev) put(row, "_rev", *rev);
  return row;
}

namespace {

Json result_record(Json rows, const ScanResult& r) {
  // Reserved first: growing an object copies its values, and the results are large.
  Json out = record(5);
  put(out, "results", std::move(rows));
  put(out, "candidates", r.candidates);
  put(out, "combos", r.combos);
  put(out, "seconds", r.seconds);
  put(out, "params", r.params);
  return out;
}

}  // namespace

Json ScanResult::take_json() {
  Json rows = Json::array();
  for (ScanRow& r : results) {
    rows.push_back(r.to_json());
    r = ScanRow{};
  }
  results.clear();
  return result_record(std::move(rows), *this);
}

Json ScanResult::fields_json() const { return result_record(Json(), *this); }

Json ScanResult::to_json() const {
  Json rows = Json::array();
  for (const ScanRow& r : results) rows.push_back(r.to_json());
  return result_record(std::move(rows), *this);
}

}  // namespace orv
