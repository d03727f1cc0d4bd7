#include <windows.h>

#include <string>

#include "core/platform/paths.h"
#include "core/platform/wide_windows.h"

namespace orv::platform {

std::filesystem::path exe_path() {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::filesystem::current_path() / "orvane.exe";
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::filesystem::path exe_dir() { return exe_path().parent_path(); }

std::optional<std::filesystem::path> env_path(const char* name) {
  std::wstring wname = to_wide(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  if (n == 0) return std::nullopt;
  value.resize(n);
  return std::filesystem::path(value);
}

}  // namespace orv::platform
