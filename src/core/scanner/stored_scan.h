// A scan result as the store holds it: the record's fields besides its rows
// as JSON, and each row as its compact JSON text, deflated on its own. A row
// is unpacked only when it is read or changed, so a stored result costs a
// few kilobytes a row rather than a JSON tree of each row, and its reply and
// its file are written from the packed rows without a tree of the whole.
//
// The texts made from it are exactly those of the record it was packed
// from: compact_text() is dump_compact(record), spaced_text() is
// dump_spaced(record), to_json() is the record.
//
// A StoredScan never changes once made: a change makes a new one that shares
// the rows it did not change. Thread safety: any thread may read it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/scanner/scan_result.h"
#include "core/util/json.h"

namespace orv {

class SkinDB;
class WorkerPool;

class StoredScan {
 public:
  // One row: its compact text deflated, the text's length, and its `_rev`
  // (0 when it has none).
  struct Row {
    std::string packed;
    uint32_t size = 0;
    long long rev = 0;
  };
  using RowPtr = std::shared_ptr<const Row>;

  static RowPtr pack_row(const Json& row);
  // A row as its record (an untyped row as it came).
  static RowPtr pack_row(const ScanRow& row);
  // A record: its `results` array, when it has one, is taken row by row (and
  // emptied as it goes).
  static std::shared_ptr<const StoredScan> pack(Json record);
  // `fields`: the record with its `results` in place (any value: the rows
  // take its place in every form).
  static std::shared_ptr<const StoredScan> make(Json fields, std::vector<RowPtr> rows);

  // A top-level field other than `results`; null when there is none.
  const Json* field(std::string_view key) const;
  // True when the record has a `results` array (possibly empty).
  bool has_rows() const { return has_rows_; }
  size_t size() const { return rows_.size(); }
  Json row(size_t i) const;
  // Row i read into its values with the catalogue (see read_scan_row).
  ScanRow row_value(size_t i, const SkinDB& db) const;
  std::string row_text(size_t i) const;
  long long row_rev(size_t i) const { return rows_[i]->rev; }
  // The length of compact_text(), without making it.
  size_t compact_size() const;

  std::string compact_text() const;
  std::string spaced_text() const;
  // The compact text in pieces, in order (for a writer that compresses as it
  // goes); with `row`, row i's text is row(i) in place of its own.
  void write_compact(const std::function<void(std::string_view)>& piece,
                     const std::function<std::string(size_t)>& row = nullptr) const;
  // The spaced text in pieces, in order.
  void write_spaced(const std::function<void(std::string_view)>& piece) const;
  // The fields, `results` null among them when the record has rows.
  const Json& fields() const { return fields_; }
  Json to_json() const;

  // A copy with row i replaced.
  std::shared_ptr<const StoredScan> with_row(size_t i, const Json& row) const;
  std::shared_ptr<const StoredScan> with_row(size_t i, const ScanRow& row) const;
  // A copy whose fields `change` edited (it sees `results` as null and must
  // leave it there).
  std::shared_ptr<const StoredScan> with_fields(const std::function<void(Json&)>& change) const;
  // A copy with `change` applied to the fields (as above) and to every row;
  // the rows spread over `pool`'s workers when one is given (`change` then
  // takes calls from several threads at once).
  std::shared_ptr<const StoredScan> transformed(const std::function<void(Json&)>& change,
                                                WorkerPool* pool = nullptr) const;

 private:
  void write(const std::function<void(std::string_view)>& piece, bool spaced,
             const std::function<std::string(size_t)>& row) const;

  Json fields_;            // with `results` null when has_rows_
  bool has_rows_ = false;
  std::vector<RowPtr> rows_;
};

}  // namespace orv
