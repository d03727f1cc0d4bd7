#include "core/util/instance_lock.h"

#include <cctype>
#include <string>

namespace orv {

int port_in_lock_text(const std::string& text) {
  long port = 0;
  size_t digits = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    port = port * 10 + (c - '0');
    if (++digits > 5) return 0;
  }
  return digits > 0 && port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

}  // namespace orv
