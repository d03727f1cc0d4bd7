// The parts of the file helpers that are the same on both systems; the
// system calls are in fs_linux.cc and fs_windows.cc.
#include "core/util/fs.h"

#include "core/util/clock.h"
#include "core/util/log.h"

namespace orv {

std::optional<fs::path> set_aside_damaged(const fs::path& path, std::string_view what) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  fs::path aside = path;
  aside += ".damaged-" + format_local_time(clock().now(), "%Y%m%d-%H%M%S");
  fs::rename(path, aside, ec);
  if (ec) {
    log_failure(what,
                path_utf8(path.filename()) + " cannot be read and cannot be set aside: " + ec.message());
    return std::nullopt;
  }
  log_failure(what, path_utf8(path.filename()) + " cannot be read; kept as " + path_utf8(aside.filename()));
  return aside;
}

void write_file_atomic(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  write_file_atomic_via(path, tmp, bytes);
}

}  // namespace orv
