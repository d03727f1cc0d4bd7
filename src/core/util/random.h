// Random identifiers from the system's secure generator.
#pragma once

#include <string>

namespace orv {

// A random version-4 UUID in its 36-character text form.
std::string uuid4();
// The first 10 lower-case hex digits of a random version-4 UUID: the id of a
// favourite or a journal entry.
std::string short_id();
// A URL-safe base64 token of nbytes random bytes, without padding.
std::string urlsafe_token(int nbytes);

}  // namespace orv
