#include <windows.h>

#include "core/platform/thread_name.h"
#include "core/platform/wide_windows.h"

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
  fn(::GetCurrentThread(), to_wide(std::string(kThreadPrefix) + std::string(what)).c_str());
}

}  // namespace orv::platform
