// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <climits>
#include <stdexcept>

#include "core/util/random.h"

namespace orv {

void random_bytes(unsigned char* out, size_t n) {
  if (n > ULONG_MAX ||
      !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("no random bytes available");
}

}  // namespace orv
