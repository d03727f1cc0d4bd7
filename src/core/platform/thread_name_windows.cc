#include <windows.h>

#include "core/platform/thread_name.h"

namespace orv::platform {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription exists from Windows 10 1607 on; looked up once, so
// older systems (and Wine versions without it) simply keep no names.
SetDescription set_description() {
  static SetDescription fn = [] {
    HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
    return k ? reinterpret_cast<SetDescription>(reinterpret_cast<void*>(::GetProcAddress(k, "SetThreadDescription")))
             : nullptr;
  }();
  return fn;
}

}  // namespace

void name_this_thread(std::string_view what) {
  SetDescription fn = set_description();
  if (!fn) return;
  std::string name = std::string(kThreadPrefix) + std::string(what);
  int n = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
  fn(::GetCurrentThread(), wide.c_str());
}

}  // namespace orv::platform
