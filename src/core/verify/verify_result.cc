#include "core/verify/verify_result.h"


#include "core/favorites/saved_scans.h"
#include "core/scanner/scan_run.h"
#include "core/util/mutex.h"

namespace orv {

VerifiedResult::VerifiedResult(ScanStore& state, std::string key)
    : state_(state), key_(std::move(key)), mine_(state.scan_result(key_)) {
  if (const Json* at = mine_ ? mine_->field("saved_at") : nullptr) saved_at_ = *at;
}

size_t VerifiedResult::size() const { return mine_ && mine_->has_rows() ? mine_->size() : 0; }

ScanRow VerifiedResult::row(size_t i, const SkinDB& db) const { return mine_->row_value(i, db); }

Json VerifiedResult::row_json(size_t i) const { return mine_->row(i); }

std::shared_ptr<const StoredScan> VerifiedResult::current() const {
  auto stored = state_.scan_result(key_);
  if (!stored || !mine_) return nullptr;
  if (stored == mine_) return stored;
  const Json* at = stored->field("saved_at");
  bool same_scan = !saved_at_.is_null() && at && *at == saved_at_ && !stored->field("_fresh");
  return same_scan ? stored : nullptr;
}

bool VerifiedResult::publish(const std::shared_ptr<const StoredScan>& stored, std::shared_ptr<const StoredScan> next) {
  if (!state_.replace_scan_result(key_, stored, next)) return false;
  mine_ = std::move(next);
  if (saved_at_.is_null())
    if (const Json* at = mine_->field("saved_at")) saved_at_ = *at;
  return true;
}

bool VerifiedResult::update(const std::function<void(Json&)>& change) {
  for (;;) {
    auto stored = current();
    if (!stored) return false;
    auto next = stored->with_fields([&](Json& fields) {
      change(fields);
      // A result loaded without a stamp gets one now, so it keeps an identity.
      if (!field(fields, "saved_at")) stamp_saved_at(fields);
    });
    if (publish(stored, std::move(next))) return true;
  }
}

bool VerifiedResult::put(size_t index, ScanRow row) {
  for (;;) {
    auto stored = current();
    if (!stored) return false;
    if (!stored->has_rows() || index >= stored->size()) return false;
    long long rev = as_int(stored->field("rev")).value_or(0) + 1;
    if (row.typed()) {
      row.rev = rev;
    } else {
      Json record = *row.untyped;
      record["_rev"] = rev;
      row.untyped = std::make_shared<const Json>(std::move(record));
    }
    auto next = stored->with_row(index, row)->with_fields([&](Json& fields) {
      fields["rev"] = rev;
      if (!field(fields, "saved_at")) stamp_saved_at(fields);
    });
    if (publish(stored, std::move(next))) return true;
  }
}

bool VerifiedResult::save() {
  MutexLock g(state_.file_lock());
  auto stored = current();
  if (!stored) return false;
  write_last_scan(*stored);
  return true;
}

}  // namespace orv
