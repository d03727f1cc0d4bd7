/*
 * Fills the buffer through RAND_bytes, whose length is an int, hence the INT_MAX check before the
 * cast.
 */
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

#include "core/util/random.h"

namespace orv {

void random_bytes(unsigned char* out, size_t n) {
  if (n > INT_MAX || RAND_bytes(out, static_cast<int>(n)) != 1)
    throw std::runtime_error("no random bytes available");
}

}  // namespace orv
