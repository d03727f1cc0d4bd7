#include "core/notify/desktop.h"

#include <atomic>

namespace orv::notify {

namespace {

std::atomic<Desktop*> installed{nullptr};

}  // namespace

Desktop& desktop() {
  Desktop* d = installed.load(std::memory_order_acquire);
  return d ? *d : system_desktop();
}

Desktop* set_desktop(Desktop* d) { return installed.exchange(d, std::memory_order_acq_rel); }

bool valid_entry_id(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace orv::notify
