#include "core/platform/cpus.h"

#include <windows.h>

#include <bitset>
#include <thread>

namespace orv::platform {

int usable_cpus() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    if (n > 0) return n;
  }
  int n = static_cast<int>(std::thread::hardware_concurrency());
  return n > 0 ? n : 1;
}

}  // namespace orv::platform
