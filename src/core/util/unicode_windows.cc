#include <windows.h>

#include "core/platform/wide_windows.h"
#include "core/util/unicode.h"

namespace orv {

std::string unicode_lower(std::string_view utf8) {
  std::wstring in = platform::to_wide(utf8);
  if (in.empty()) return {};
  // Linguistic casing with the invariant locale: the same mapping for every
  // user's language, as the root locale gives on Linux.
  const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in.data(), static_cast<int>(in.size()), nullptr, 0,
                          nullptr, nullptr, 0);
  if (n <= 0) return std::string(utf8);
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in.data(), static_cast<int>(in.size()), out.data(), n,
                      nullptr, nullptr, 0);
  if (n <= 0) return std::string(utf8);
  out.resize(static_cast<size_t>(n));
  return platform::to_utf8(out);
}

}  // namespace orv
