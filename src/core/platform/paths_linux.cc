#include <cstdlib>
#include <system_error>

#include "core/platform/paths.h"

namespace orv::platform {

std::filesystem::path exe_path() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path() / "orvane";
  return p;
}

std::filesystem::path exe_dir() { return exe_path().parent_path(); }

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace orv::platform
