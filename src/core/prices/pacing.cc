#include "core/prices/pacing.h"

#include <algorithm>

#include "core/prices/constants.h"
#include "core/util/clock.h"
#include "core/util/errors.h"

namespace orv {

namespace {

// A plain pointer, so the slot needs no destructor at thread exit (MinGW runs
// thread_local destructors after the thread was joined).
thread_local CancelCheck* tls_check = nullptr;

}  // namespace

void set_cancel_check(CancelCheck check) {
  CancelCheck* old = tls_check;
  tls_check = check ? new CancelCheck(std::move(check)) : nullptr;
  delete old;
}

bool cancel_requested() { return tls_check != nullptr && (*tls_check)(); }

void check_cancel() {
  if (cancel_requested()) throw Cancelled("Проверка остановлена");
}

void cancellable_sleep(double seconds) {
  const double end = clock().now() + seconds;
  for (;;) {
    check_cancel();
    double left = end - clock().now();
    if (left <= 0) return;
    clock().sleep(std::min(CANCEL_SLICE, left));
  }
}

CancelScope::CancelScope(CancelCheck check) {
  if (tls_check) previous_ = *tls_check;
  set_cancel_check(std::move(check));
}

CancelScope::~CancelScope() { set_cancel_check(std::move(previous_)); }

void Pacer::wait_turn(const Sleep& sleep) {
  // Never longer than one spacing, even when the system clock was set back.
  const double until = std::min(last_start_ + spacing_, clock().now() + spacing_);
  for (double wait; (wait = until - clock().now()) > 0;) sleep(wait);
  last_start_ = clock().now();
}

}  // namespace orv
