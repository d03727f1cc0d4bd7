// Per-thread cancellation of work a user may stop.
//
// A thread that runs such work (the result verification, the Steam check)
// installs a cancel check, a predicate without arguments that returns true
// once the work should end. Waits and outgoing requests on that thread run it:
// the paced services before every attempt and inside every wait
// (prices/pacing.h), the HTTP client while a request is in flight, so a stop
// also ends a request that hangs. Threads without a check are never
// cancelled.
//
// Thread safety: every function may be called from any thread; a cancel
// check is seen, and called, only by the thread that installed it.
#pragma once

#include <functional>

namespace orv {

using CancelCheck = std::function<bool()>;

// Installs the calling thread's cancel check (an empty function removes it).
// A thread that installs one removes it before it ends (CancelScope does both).
void set_cancel_check(CancelCheck check);
// True when the calling thread has a check and it returns true.
bool cancel_requested();
// True when the calling thread has a check at all.
bool has_cancel_check();
// Throws Cancelled "Проверка остановлена" when cancel_requested().
void check_cancel();

// Installs a cancel check for the life of the object and puts back the
// thread's previous one (usually none) afterwards.
class CancelScope {
 public:
  explicit CancelScope(CancelCheck check);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  CancelCheck previous_;
};

}  // namespace orv
