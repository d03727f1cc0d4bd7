// Values many tests share: the moments they call "now" and a market name
// every test market prices. One definition each, so the test files can be
// compiled in batches (tests/CMakeLists.txt) without two of them clashing.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "core/util/errors.h"

namespace orv::test {

// "Now" of the tests of the bulk price lists, their caches and the rate.
inline constexpr double kNow = 1.7e9;
// "Now" of the tests of the live services and of the simulated market.
inline constexpr double kLiveNow = 1.76e9;

inline constexpr const char* AK = "AK-47 | Redline (Field-Tested)";

// "kind: message" of what f throws, or "(no error)".
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return error_kind(e) + ": " + e.what();
  }
  return "(no error)";
}

}  // namespace orv::test
