/*
 * Maps the helpers onto the C library's environment, which the whole process shares.
 */
#include <cstdlib>

#include "support/env.h"

namespace orv::test {

void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // Copied at once, because a later change may invalidate getenv's pointer.
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void put_env(const std::string& name, const std::optional<std::string>& value) {
  value ? set_env(name, *value) : unset_env(name);
}

}  // namespace orv::test
