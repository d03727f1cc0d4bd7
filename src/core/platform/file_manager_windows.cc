// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "core/platform/file_manager.h"

namespace orv::platform {

void show_in_file_manager(const std::filesystem::path& file) {
  // explorer.exe /select,"<path>": the path is the only outside value, passed
  // in quotes as one argument of Explorer's own syntax.
  std::wstring params = L"/select,\"" + std::filesystem::absolute(file).wstring() + L"\"";
  ShellExecuteW(nullptr, L"open", L"explorer.exe", params.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace orv::platform
