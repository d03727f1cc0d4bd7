#include "server/scan_reply_cache.h"
#include "core/util/mutex.h"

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
};

// The replies being built or built, one per revision and form.
struct ReplyCache {
  Mutex mu;  // guards the list
  std::vector<Entry> entries GUARDED_BY(mu);  // a few scenarios and forms: a list is enough
};

ReplyCache& reply_cache() {
  static ReplyCache* c = new ReplyCache();  // never destroyed: a request may end at exit
  return *c;
}

bool same_result(const Entry& e, const std::shared_ptr<const void>& result, std::string_view form) {
  return e.form == form && !e.result.owner_before(result) && !result.owner_before(e.result) && !e.result.expired();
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
    for (const Entry& e : cache.entries)
      if (same_result(e, result, form)) theirs = e.body;
    if (!theirs) {
      std::erase_if(cache.entries, [](const Entry& e) { return e.result.expired(); });
      cache.entries.push_back({result, std::string(form), promise.get_future().share()});
    }
  }
  if (theirs) return theirs->get();  // rethrows the builder's failure

  try {
    Body body = build();
    promise.set_value(body);
    return body;
  } catch (...) {
    // The waiting readers get the failure; the next reader tries again.
    promise.set_exception(std::current_exception());
    MutexLock g(cache.mu);
    std::erase_if(cache.entries, [&](const Entry& e) { return same_result(e, result, form); });
    throw;
  }
}

}  // namespace orv::server
