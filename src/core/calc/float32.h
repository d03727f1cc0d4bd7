// The floats an item can have: the game keeps an item's float as a 32-bit
// float, so a bound of floats to buy is one of those values.
#pragma once

#include <cmath>
#include <limits>

namespace orv {

// The smallest 32-bit float at or above x, as a double.
inline double float32_at_or_above(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// The largest 32-bit float at or below x, as a double.
inline double float32_at_or_below(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

}  // namespace orv
