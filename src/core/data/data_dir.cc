#include "core/data/data_dir.h"

#include <mutex>
#include <string>

#include "core/util/clock.h"
#include "core/util/fs.h"

namespace orv {

namespace {

std::mutex mu;
std::filesystem::path data_override;
std::filesystem::path static_override;

std::filesystem::path from_env(const char* name, const char* beside_exe) {
  if (auto p = env_path(name)) return *p;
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

std::filesystem::path data_path(std::string_view name) { return data_dir() / utf8_path(name); }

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

void remove_stray_temporaries() {
  std::error_code ec;
  double now = clock().now();
  for (const auto& e : std::filesystem::directory_iterator(data_dir(), ec)) {
    const auto& p = e.path();
    if (p.extension() != ".tmp" || !e.is_regular_file(ec)) continue;
    auto mtime = file_mtime(p);
    if (mtime && now - *mtime < 60) continue;
    std::filesystem::remove(p, ec);
  }
}

}  // namespace orv
