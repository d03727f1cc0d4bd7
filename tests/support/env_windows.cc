/*
 * Converts between UTF-8 and the wide strings of Windows; writes go to two environments, reads
 * come from the process's.
 */
#include <windows.h>

#include <cstdlib>

#include "core/platform/wide_windows.h"
#include "support/env.h"

namespace orv::test {

using platform::to_wide;

// Both the process environment (what children and GetEnvironmentVariableW
// see) and the C run-time's copy (what getenv sees).
void set_env(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str());
  ::_wputenv_s(to_wide(name).c_str(), to_wide(value).c_str());
}

// A null value deletes the variable in the first call, an empty string in the second.
void unset_env(const std::string& name) {
  ::SetEnvironmentVariableW(to_wide(name).c_str(), nullptr);
  ::_wputenv_s(to_wide(name).c_str(), L"");
}

std::optional<std::string> get_env(const std::string& name) {
  std::wstring w = to_wide(name);
  // This size counts the closing null, the second call's does not: "abc" gives 4, then 3.
  DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(w.c_str(), value.data(), n);
  value.resize(n);
  return platform::to_utf8(value);
}

void put_env(const std::string& name, const std::optional<std::string>& value) {
  value ? set_env(name, *value) : unset_env(name);
}

}  // namespace orv::test
