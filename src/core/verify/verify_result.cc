#include "core/verify/verify_result.h"


#include "core/favorites/saved_scans.h"
#include "core/util/mutex.h"

namespace orv {

VerifiedResult::VerifiedResult(ScanStore& state, std::string key)
    : state_(state), key_(std::move(key)), mine_(state.scan_result(key_)) {
  if (const Json* at = mine_ ? field(*mine_, "saved_at") : nullptr) saved_at_ = *at;
}

const Json* VerifiedResult::rows() const {
  const Json* rows = mine_ ? field(*mine_, "results") : nullptr;
  return rows && rows->is_array() ? rows : nullptr;
}

std::shared_ptr<const Json> VerifiedResult::current() const {
  auto stored = state_.scan_result(key_);
  if (!stored || !mine_) return nullptr;
  if (stored == mine_) return stored;
  const Json* at = field(*stored, "saved_at");
  bool same_scan = !saved_at_.is_null() && at && *at == saved_at_ && !field(*stored, "_fresh");
  return same_scan ? stored : nullptr;
}

bool VerifiedResult::update(const std::function<void(Json&)>& change) {
  for (;;) {
    auto stored = current();
    if (!stored) return false;
    auto next = std::make_shared<Json>(*stored);
    change(*next);
    // A result loaded without a stamp gets one now, so it keeps an identity.
    if (!field(*next, "saved_at")) stamp_saved_at(*next);
    std::shared_ptr<const Json> published = std::move(next);
    if (state_.replace_scan_result(key_, stored, published)) {
      mine_ = std::move(published);
      if (saved_at_.is_null()) saved_at_ = (*mine_)["saved_at"];
      return true;
    }
  }
}

bool VerifiedResult::put(size_t index, Json row) {
  bool placed = false;
  bool ok = update([&](Json& result) {
    const Json* held = field(result, "results");
    if (!held || !held->is_array() || index >= held->size()) return;
    long long rev = as_int(field(result, "rev")).value_or(0) + 1;
    result["rev"] = rev;  // may add a field: take the rows only after it
    Json& slot = result["results"][index];
    slot = row;
    slot["_rev"] = rev;
    placed = true;
  });
  return ok && placed;
}

bool VerifiedResult::save() {
  MutexLock g(state_.file_lock());
  auto stored = current();
  if (!stored) return false;
  write_last_scan(*stored);
  return true;
}

}  // namespace orv
