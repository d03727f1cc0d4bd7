#include "core/prices/pacing.h"

#include <algorithm>

#include "core/prices/constants.h"
#include "core/util/clock.h"
#include "core/util/errors.h"

namespace orv {

void cancellable_sleep(double seconds) {
  const double end = clock().now() + seconds;
  for (;;) {
    check_cancel();
    double left = end - clock().now();
    if (left <= 0) return;
    clock().sleep(std::min(CANCEL_SLICE, left));
  }
}

void Pacer::wait_turn(const Sleep& sleep) {
  // Never longer than one spacing, even when the system clock was set back.
  const double until = std::min(last_start_ + spacing_, clock().now() + spacing_);
  for (double wait; (wait = until - clock().now()) > 0;) sleep(wait);
  last_start_ = clock().now();
}

}  // namespace orv
