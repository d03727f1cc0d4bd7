#include <windows.h>

#include <system_error>

#include "core/platform/wide_windows.h"
#include "core/util/file_lock.h"

namespace orv {

FileLock::FileLock(const std::filesystem::path& lock_file) {
  if (lock_file.has_parent_path()) std::filesystem::create_directories(lock_file.parent_path());
  HANDLE h = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(GetLastError()), platform::windows_category(), "open lock file");
  OVERLAPPED at{};
  // Exclusive, waiting: the first byte stands for the whole store.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    throw std::system_error(static_cast<int>(code), platform::windows_category(), "lock file");
  }
  handle_ = h;
}

FileLock::~FileLock() {
  OVERLAPPED at{};
  UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace orv
