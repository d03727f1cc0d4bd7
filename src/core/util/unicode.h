// Unicode case mapping, for searches that must treat Cyrillic and other
// scripts the way Python's str.lower() does: ICU on Linux
// (unicode_linux.cc), LCMapStringEx with linguistic casing on Windows
// (unicode_windows.cc).
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Full Unicode lower-casing of UTF-8 text, independent of the locale.
std::string unicode_lower(std::string_view utf8);

}  // namespace orv
