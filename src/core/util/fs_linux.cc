#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/log.h"

namespace orv {

namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& p) {
  throw std::system_error(errno, std::generic_category(), what + " " + p.string());
}

void write_all(int fd, std::string_view bytes, const fs::path& p) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      throw_errno("write", p);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void make_parent(const fs::path& path) {
  if (path.has_parent_path()) create_private_dirs(path.parent_path());
}

void write_atomic_mode(const fs::path& path, const fs::path& tmp, std::string_view bytes, mode_t mode) {
  make_parent(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw_errno("open", tmp);
  // An old temporary file keeps its mode through O_CREAT, and the umask
  // narrows a new one: the mode is set as asked either way.
  if (mode != 0644 && ::fchmod(fd, mode) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    throw_errno("chmod", tmp);
  }
  write_all(fd, bytes, tmp);
  if (::close(fd) != 0) throw_errno("close", tmp);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    throw_errno("rename", path);
  }
}

}  // namespace

void create_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return;
  if (dir.has_parent_path() && dir.parent_path() != dir) create_private_dirs(dir.parent_path());
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno == EEXIST && fs::is_directory(dir, ec)) return;
    throw_errno("mkdir", dir);
  }
  ::chmod(dir.c_str(), 0700);
}

void write_file_private(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  write_atomic_mode(path, tmp, bytes, 0600);
}

bool restrict_to_owner(const fs::path& path) { return ::chmod(path.c_str(), 0600) == 0; }

std::optional<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return std::nullopt;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes) {
  write_atomic_mode(path, tmp, bytes, 0644);
}

void write_file_direct(const fs::path& path, std::string_view bytes) {
  make_parent(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("open", path);
  write_all(fd, bytes, path);
  if (::close(fd) != 0) throw_errno("close", path);
}

void append_file(const fs::path& path, std::string_view bytes) {
  make_parent(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("open", path);
  write_all(fd, bytes, path);
  if (::close(fd) != 0) throw_errno("close", path);
}

std::optional<double> file_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return clock().from_system(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

}  // namespace orv
