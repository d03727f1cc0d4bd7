#include "core/data/data_dir.h"

#include <string>

#include "core/platform/platform.h"
#include "core/util/clock.h"
#include "core/util/file_lock.h"
#include "core/util/fs.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

// The folders set at run time (tests, the demo); empty: the default.
struct Overrides {
  Mutex mu;  // guards both paths
  std::filesystem::path data GUARDED_BY(mu);
  std::filesystem::path statics GUARDED_BY(mu);
};

Overrides& overrides() {
  static Overrides* o = new Overrides();  // never destroyed: tasks read it at exit
  return *o;
}

std::filesystem::path from_env(const char* name, const char* beside_exe) {
  if (auto p = env_path(name)) return *p;
  return exe_dir() / beside_exe;
}

// A copy the package manager installed cannot write beside itself.
std::filesystem::path default_data_dir() {
  if (auto p = env_path("ORVN_DATA_DIR")) return *p;
  return executable_data_dir();
}

}  // namespace

std::filesystem::path executable_data_dir() {
  if (platform::is_package_managed()) return platform::package_data_dir();
  return exe_dir() / "data";
}

std::filesystem::path data_dir() {
  {
    Overrides& o = overrides();
    MutexLock g(o.mu);
    if (!o.data.empty()) return o.data;
  }
  return default_data_dir();
}

std::filesystem::path data_path(std::string_view name) { return data_dir() / utf8_path(name); }

std::filesystem::path static_dir() {
  {
    Overrides& o = overrides();
    MutexLock g(o.mu);
    if (!o.statics.empty()) return o.statics;
  }
  return from_env("ORVN_STATIC_DIR", "static");
}

void set_data_dir(const std::filesystem::path& dir) {
  Overrides& o = overrides();
  MutexLock g(o.mu);
  o.data = dir;
}

void set_static_dir(const std::filesystem::path& dir) {
  Overrides& o = overrides();
  MutexLock g(o.mu);
  o.statics = dir;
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

void remove_all_temporaries() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data_dir(), ec)) {
    const auto& p = e.path();
    if (p.extension() != ".tmp" || !e.is_regular_file(ec)) continue;
    if (p.filename() == "journal.json.tmp") {
      try {
        FileLock journal(data_path("journal.json.lock"));
        std::filesystem::remove(p, ec);
      } catch (const std::exception&) {
      }
      continue;
    }
    std::filesystem::remove(p, ec);
  }
}

}  // namespace orv
