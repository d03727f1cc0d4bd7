#include <windows.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "core/platform/wide_windows.h"
#include "core/util/fs.h"
#include "core/util/instance_lock.h"

namespace orv {

namespace {

// The locked byte lies far past the port's text, which readers may read.
constexpr DWORD kLockOffset = 1u << 30;

bool try_lock(HANDLE h) {
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

std::string text_of(HANDLE h) {
  char buf[64];
  DWORD got = 0;
  OVERLAPPED at{};
  if (!ReadFile(h, buf, sizeof buf, &got, &at)) return "";
  return std::string(buf, got);
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::take(const std::filesystem::path& file, double grace,
                                                 int& holder_port) {
  holder_port = 0;
  if (file.has_parent_path()) create_private_dirs(file.parent_path());
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(GetLastError()), platform::windows_category(),
                            "open " + path_utf8(file));
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace);
  for (;;) {
    if (try_lock(h)) return std::unique_ptr<InstanceLock>(new InstanceLock(h));
    DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      CloseHandle(h);
      throw std::system_error(static_cast<int>(code), platform::windows_category(), "lock " + path_utf8(file));
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  holder_port = port_in_lock_text(text_of(h));
  CloseHandle(h);
  return nullptr;
}

InstanceLock::~InstanceLock() { CloseHandle(static_cast<HANDLE>(handle_)); }

void InstanceLock::set_port(int port) {
  HANDLE h = static_cast<HANDLE>(handle_);
  std::string text = std::to_string(port) + "\r\n";
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  SetEndOfFile(h);
}

}  // namespace orv
