#include <windows.h>

#include "core/notify/task_folder.h"

namespace orv::notify {

// The file system ignores the letter case; both paths already carry the
// preferred slash (lexically_normal).
bool same_spelling(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace orv::notify
