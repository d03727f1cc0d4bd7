#include "core/data/data_dir.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/util/fs.h"

namespace orv {

namespace {

std::mutex mu;
std::filesystem::path data_override;
std::filesystem::path static_override;

std::filesystem::path from_env(const char* name, const char* beside_exe) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return std::filesystem::path(v);
  return exe_dir() / beside_exe;
}

}  // namespace

std::filesystem::path data_dir() {
  {
    std::lock_guard<std::mutex> g(mu);
    if (!data_override.empty()) return data_override;
  }
  return from_env("ORVN_DATA_DIR", "data");
}

std::filesystem::path data_path(std::string_view name) { return data_dir() / std::string(name); }

std::filesystem::path static_dir() {
  {
    std::lock_guard<std::mutex> g(mu);
    if (!static_override.empty()) return static_override;
  }
  return from_env("ORVN_STATIC_DIR", "static");
}

void set_data_dir(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> g(mu);
  data_override = dir;
}

void set_static_dir(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> g(mu);
  static_override = dir;
}

}  // namespace orv
