#include "core/util/cancel.h"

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

bool has_cancel_check() { return tls_check != nullptr; }

void check_cancel() {
  if (cancel_requested()) throw Cancelled("Проверка остановлена");
}

CancelScope::CancelScope(CancelCheck check) {
  if (tls_check) previous_ = *tls_check;
  set_cancel_check(std::move(check));
}

CancelScope::~CancelScope() { set_cancel_check(std::move(previous_)); }

}  // namespace orv
