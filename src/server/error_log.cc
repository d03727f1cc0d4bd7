#include "server/error_log.h"

#include <string>

#include "core/platform/platform.h"
#include "core/util/clock.h"
#include "core/util/fs.h"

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
  std::string header =
      "\n===== запуск " + format_local_time(orv::clock().now(), "%Y-%m-%d %H:%M:%S") + " =====\n";
  try {
    append_file(path, header);
  } catch (const std::exception&) {
    return false;
  }
  return platform::redirect_output(path);
}

}  // namespace orv::server
