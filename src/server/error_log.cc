#include "server/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/util/clock.h"

namespace orv::server {

bool rotate_error_log(const std::filesystem::path& dir) {
  std::error_code ec;
  auto log = dir / "errors.log";
  auto size = std::filesystem::file_size(log, ec);
  if (ec || size <= ERROR_LOG_LIMIT) return false;
  std::filesystem::rename(log, dir / "errors.log.old", ec);
  return !ec;
}

bool open_error_log(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  rotate_error_log(dir);
  auto path = dir / "errors.log";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string header = "\n===== запуск " + format_local_time(orv::clock().now(), "%Y-%m-%d %H:%M:%S") + " =====\n";
  if (::write(fd, header.data(), header.size()) < 0) {
    ::close(fd);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  bool ok = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  return ok;
}

}  // namespace orv::server
