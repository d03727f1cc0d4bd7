#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "core/platform/wide_windows.h"
#include "core/util/clock.h"
#include "core/util/fs.h"

namespace orv {

namespace {

[[noreturn]] void throw_last(const std::string& what, const fs::path& p, DWORD code = ::GetLastError()) {
  throw std::system_error(static_cast<int>(code), platform::windows_category(), what + " " + path_utf8(p));
}

void make_parent(const fs::path& path) {
  if (path.has_parent_path()) create_private_dirs(path.parent_path());
}

// Readers share every access, so that a writer can replace the file while
// it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE h) : h(h) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
  // Closes now; false when the close failed (the data may not be written).
  bool close() {
    HANDLE x = h;
    h = INVALID_HANDLE_VALUE;
    return ::CloseHandle(x) != 0;
  }
};

void write_all(HANDLE h, std::string_view bytes, const fs::path& p) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) throw_last("write", p);
    bytes.remove_prefix(written);
  }
}

// Writers share every access too, as files behave on Linux: two writers of
// one file at once do not fail (the last complete write wins, a damaged
// direct write reads as missing).
void write_new(const fs::path& path, DWORD access, DWORD disposition, std::string_view bytes) {
  Handle f(
      ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) throw_last("open", path);
  write_all(f.h, bytes, path);
  if (!f.close()) throw_last("close", path);
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  Handle f(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!f.ok()) return std::nullopt;  // also a folder: it cannot be opened this way
  std::string out;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(f.h, &size) && size.QuadPart > 0) out.reserve(static_cast<size_t>(size.QuadPart));
  char buf[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(f.h, buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes) {
  make_parent(path);
  write_new(tmp, GENERIC_WRITE, CREATE_ALWAYS, bytes);
  // A reader elsewhere (a virus scanner, the indexer) may hold the target for
  // a moment without sharing deletion: try again briefly before giving up.
  DWORD code = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (::MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    code = ::GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    orv::clock().sleep(0.01);
  }
  ::DeleteFileW(tmp.c_str());
  throw_last("rename", path, code);
}

void write_file_direct(const fs::path& path, std::string_view bytes) {
  make_parent(path);
  write_new(path, GENERIC_WRITE, CREATE_ALWAYS, bytes);
}

void append_file(const fs::path& path, std::string_view bytes) {
  make_parent(path);
  // FILE_APPEND_DATA alone: every write lands at the end, also when another
  // process appends at the same time.
  Handle f(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) throw_last("open", path);
  write_all(f.h, bytes, path);
  if (!f.close()) throw_last("close", path);
}

std::optional<double> file_mtime(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  ULARGE_INTEGER t{};
  t.LowPart = data.ftLastWriteTime.dwLowDateTime;
  t.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // 100-ns ticks since 1601-01-01 to Unix seconds.
  return orv::clock().from_system(static_cast<double>(t.QuadPart) / 1e7 - 11644473600.0);
}

// The per-user folder's ACL (inherited by what is made inside it) keeps other
// accounts out; nothing to narrow here.
void create_private_dirs(const fs::path& dir) { fs::create_directories(dir); }

void write_file_private(const fs::path& path, std::string_view bytes) { write_file_atomic(path, bytes); }

bool restrict_to_owner(const fs::path&) { return true; }

}  // namespace orv
