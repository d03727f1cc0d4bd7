#include "core/scanner/stored_scan.h"

#include <algorithm>

#include "core/util/errors.h"
#include "core/util/gzip.h"
#include "core/util/worker_pool.h"

namespace orv {

namespace {

constexpr std::string_view kResults = "results";

}  // namespace

StoredScan::RowPtr StoredScan::pack_row(const Json& row) {
  auto out = std::make_shared<Row>();
  std::string text = dump_compact(row);
  if (text.size() > UINT32_MAX) throw AppError("a scan row is too large to store");
  out->size = static_cast<uint32_t>(text.size());
  out->packed = deflate_raw(text);
  out->rev = row.is_object() ? as_int(orv::field(row, "_rev")).value_or(0) : 0;
  return out;
}

StoredScan::RowPtr StoredScan::pack_row(const ScanRow& row) { return pack_row(row.to_json()); }

std::shared_ptr<const StoredScan> StoredScan::pack(Json record) {
  std::vector<RowPtr> rows;
  Json* results = record.is_object() && record.contains(kResults) ? &record[std::string(kResults)] : nullptr;
  if (!results || !results->is_array()) {
    auto out = std::make_shared<StoredScan>();
    out->fields_ = std::move(record);
    return out;
  }
  rows.reserve(results->size());
  for (Json& r : *results) {
    rows.push_back(pack_row(r));
    r = Json();  // each row's tree goes as soon as it is packed
  }
  *results = Json();
  return make(std::move(record), std::move(rows));
}

std::shared_ptr<const StoredScan> StoredScan::make(Json fields, std::vector<RowPtr> rows) {
  auto out = std::make_shared<StoredScan>();
  out->has_rows_ = fields.is_object() && fields.contains(kResults);
  if (out->has_rows_) fields[std::string(kResults)] = Json();
  out->fields_ = std::move(fields);
  out->rows_ = std::move(rows);
  return out;
}

const Json* StoredScan::field(std::string_view key) const {
  if (has_rows_ && key == kResults) return nullptr;
  return orv::field(fields_, key);
}

std::string StoredScan::row_text(size_t i) const {
  const Row& r = *rows_.at(i);
  return inflate_raw(r.packed, r.size);
}

Json StoredScan::row(size_t i) const { return parse_json(row_text(i)); }

ScanRow StoredScan::row_value(size_t i, const SkinDB& db) const {
  const std::string text = row_text(i);
  return read_scan_row(db, parse_json(text), text);
}

void StoredScan::write(const std::function<void(std::string_view)>& piece, bool spaced,
                       const std::function<std::string(size_t)>& row) const {
  auto dump = [spaced](const Json& v) { return spaced ? dump_spaced(v) : dump_compact(v); };
  if (!fields_.is_object()) {
    piece(dump(fields_));
    return;
  }
  const char* item_sep = spaced ? ", " : ",";
  const char* key_sep = spaced ? ": " : ":";
  piece("{");
  bool first = true;
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (!first) piece(item_sep);
    first = false;
    piece(dump_compact(Json(it.key())));
    piece(key_sep);
    if (!has_rows_ || it.key() != kResults) {
      piece(dump(it.value()));
      continue;
    }
    piece("[");
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (i) piece(item_sep);
      std::string text = row ? row(i) : row_text(i);
      piece(spaced ? spaced_from_compact(text) : text);
    }
    piece("]");
  }
  piece("}");
}

void StoredScan::write_compact(const std::function<void(std::string_view)>& piece,
                               const std::function<std::string(size_t)>& row) const {
  write(piece, false, row);
}

void StoredScan::write_spaced(const std::function<void(std::string_view)>& piece) const { write(piece, true, nullptr); }

std::string StoredScan::compact_text() const {
  std::string out;
  out.reserve(compact_size());
  write([&](std::string_view p) { out += p; }, false, nullptr);
  return out;
}

std::string StoredScan::spaced_text() const {
  std::string out;
  write([&](std::string_view p) { out += p; }, true, nullptr);
  return out;
}

size_t StoredScan::compact_size() const {
  if (!fields_.is_object()) return dump_compact(fields_).size();
  size_t n = 2;  // the braces
  bool first = true;
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (!first) n += 1;
    first = false;
    n += dump_compact(Json(it.key())).size() + 1;
    if (!has_rows_ || it.key() != kResults) {
      n += dump_compact(it.value()).size();
      continue;
    }
    n += 2 + (rows_.empty() ? 0 : rows_.size() - 1);
    for (const RowPtr& r : rows_) n += r->size;
  }
  return n;
}

Json StoredScan::to_json() const {
  Json out = fields_;
  if (has_rows_) {
    Json rows = Json::array();
    for (size_t i = 0; i < rows_.size(); ++i) rows.push_back(row(i));
    out[std::string(kResults)] = std::move(rows);
  }
  return out;
}

std::shared_ptr<const StoredScan> StoredScan::with_row(size_t i, const Json& row) const {
  auto out = std::make_shared<StoredScan>(*this);
  out->rows_.at(i) = pack_row(row);
  return out;
}

std::shared_ptr<const StoredScan> StoredScan::with_row(size_t i, const ScanRow& row) const {
  auto out = std::make_shared<StoredScan>(*this);
  out->rows_.at(i) = pack_row(row);
  return out;
}

std::shared_ptr<const StoredScan> StoredScan::with_fields(const std::function<void(Json&)>& change) const {
  auto out = std::make_shared<StoredScan>(*this);
  change(out->fields_);
  if (out->has_rows_) out->fields_[std::string(kResults)] = Json();
  return out;
}

std::shared_ptr<const StoredScan> StoredScan::transformed(const std::function<void(Json&)>& change,
                                                          WorkerPool* pool) const {
  auto out = std::make_shared<StoredScan>(*this);
  change(out->fields_);
  if (out->has_rows_) out->fields_[std::string(kResults)] = Json();
  auto rows = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      Json r = row(i);
      change(r);
      out->rows_[i] = pack_row(r);
    }
  };
  constexpr size_t kSlice = 64;  // rows per task
  const size_t n = rows_.size();
  if (!pool || pool->size() == 1 || n <= kSlice) {
    rows(0, n);
  } else {
    pool->run((n + kSlice - 1) / kSlice, [&](size_t task, int) { rows(task * kSlice, std::min(n, (task + 1) * kSlice)); });
  }
  return out;
}

}  // namespace orv
