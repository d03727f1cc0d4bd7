// Random identifiers from the system's secure generator.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

// n bytes from the system's secure generator (OpenSSL on Linux,
// BCryptGenRandom on Windows). Throws std::runtime_error when none are
// available.
void random_bytes(unsigned char* out, size_t n);

// A random version-4 UUID in its 36-character text form.
std::string uuid4();
// The first 10 lower-case hex digits of a random version-4 UUID: the id of a
// favourite or a journal entry.
std::string short_id();
// A URL-safe base64 token of nbytes random bytes, without padding.
std::string urlsafe_token(int nbytes);

}  // namespace orv
