#include "core/util/rounding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orv {

double round_to(double x, int digits) {
  static const double kPow[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (digits >= 0 && digits <= 9 && std::isfinite(x)) {
    // Away from a tie, the nearest integer of x × 10^d is the exact decimal
    // rounding (the product errs by far less than the margin), and dividing it
    // by 10^d gives the double that the decimal text reads back as.
    double y = x * kPow[digits];
    if (std::fabs(y) < 1e9) {
      double frac = y - std::floor(y);
      if (std::fabs(frac - 0.5) > 1e-6) return std::nearbyint(y) / kPow[digits];
    }
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", digits, x);
  return std::strtod(buf, nullptr);
}

}  // namespace orv
