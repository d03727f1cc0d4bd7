#include "server/scan_reply_cache.h"
#include "core/util/mutex.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace orv::server {

namespace {

using Body = std::shared_ptr<const PreparedBody>;

struct Entry {
  std::weak_ptr<const void> result;  // the revision this reply belongs to
  std::string form;
  std::shared_future<Body> body;     // ready once its first reader has built it
  bool built = false;                // the body is there (false while building)
  unsigned long long used = 0;       // when a reader last took it
};

// Built bodies kept beyond their readers, in all: the oldest used go first
// past it (a reader holding one keeps it; the next reader builds it again).
constexpr size_t kKeptBytes = size_t(16) << 20;

// The replies being built or built, one per revision and form.
struct ReplyCache {
  Mutex mu;  // guards the list
  std::vector<Entry> entries GUARDED_BY(mu);  // a few scenarios and forms: a list is enough
  unsigned long long uses GUARDED_BY(mu) = 0;
};

ReplyCache& reply_cache() {
  static ReplyCache* c = new ReplyCache();  // never destroyed: a request may end at exit
  return *c;
}

bool same_result(const Entry& e, const std::shared_ptr<const void>& result, std::string_view form) {
  return e.form == form && !e.result.owner_before(result) && !result.owner_before(e.result) && !e.result.expired();
}

// The reply of this revision and form, built or being built, marked as just
// used (a reader like any other: kept as long); nullopt when there is none.
std::optional<std::shared_future<Body>> take_reply(ReplyCache& cache, const std::shared_ptr<const void>& result,
                                                   std::string_view form) REQUIRES(cache.mu) {
  ++cache.uses;
  std::optional<std::shared_future<Body>> found;
  for (Entry& e : cache.entries)
    if (same_result(e, result, form)) {
      found = e.body;
      e.used = cache.uses;
    }
  return found;
}

}  // namespace

std::shared_ptr<const PreparedBody> prepared_scan_reply(
    const std::shared_ptr<const void>& result, std::string_view form,
    const std::function<std::shared_ptr<const PreparedBody>()>& build) {
  // The first reader of a revision builds its reply and the others wait for
  // it: hundreds of readers right after a new scan cost one body, not one
  // each (which once took gigabytes).
  std::promise<Body> promise;
  std::optional<std::shared_future<Body>> theirs;
  ReplyCache& cache = reply_cache();
  {
    MutexLock g(cache.mu);
    theirs = take_reply(cache, result, form);
    if (!theirs) {
      std::erase_if(cache.entries, [](const Entry& e) { return e.result.expired(); });
      cache.entries.push_back({result, std::string(form), promise.get_future().share(), false, cache.uses});
    }
  }
  if (theirs) return theirs->get();  // rethrows the builder's failure

  try {
    Body body = build();
    promise.set_value(body);
    MutexLock g(cache.mu);
    for (Entry& e : cache.entries)
      if (same_result(e, result, form)) e.built = true;
    // Counted as each body is now: a plain form made for a reader that took
    // no gzip after the body was built counts too.
    for (;;) {
      size_t kept = 0;
      Entry* oldest = nullptr;
      for (Entry& e : cache.entries) {
        if (!e.built) continue;
        kept += e.body.get()->held_bytes();
        if (!same_result(e, result, form) && (!oldest || e.used < oldest->used)) oldest = &e;
      }
      if (kept <= kKeptBytes || !oldest) break;
      cache.entries.erase(cache.entries.begin() + (oldest - cache.entries.data()));
    }
    return body;
  } catch (...) {
    // The waiting readers get the failure; the next reader tries again.
    promise.set_exception(std::current_exception());
    MutexLock g(cache.mu);
    std::erase_if(cache.entries, [&](const Entry& e) { return same_result(e, result, form); });
    throw;
  }
}

std::shared_ptr<const PreparedBody> built_scan_reply(const std::shared_ptr<const void>& result, std::string_view form) {
  std::shared_future<Body> body;
  {
    ReplyCache& cache = reply_cache();
    MutexLock g(cache.mu);
    if (auto found = take_reply(cache, result, form)) body = *found;
  }
  if (!body.valid() || body.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
  try {
    return body.get();
  } catch (...) {
    return nullptr;  // a failed build: its reader reports it
  }
}

}  // namespace orv::server
