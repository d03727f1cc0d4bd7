#include "core/favorites/saved_scans.h"

#include <algorithm>

#include "core/data/data_dir.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_files.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/gzip.h"
#include "core/util/mutex.h"

namespace orv {

namespace {

// The last scans' files: one write at a time within this process.
class ScanFileWriter {
 public:
  void write(const std::filesystem::path& path, const Json& result) EXCLUDES(mu_) {
    MutexLock g(mu_);
    write_saved_file(path, result, true);
  }
  void write(const std::filesystem::path& path, const TextWriter& text) EXCLUDES(mu_) {
    GzipWriter gz(3);
    text([&](std::string_view piece) { gz.add(piece); });
    std::string packed = gz.finish();
    MutexLock g(mu_);
    write_file_atomic(path, packed);
  }

 private:
  Mutex mu_;  // held for one file's write
};

ScanFileWriter& scan_file_writer() {
  static ScanFileWriter* w = new ScanFileWriter();  // never destroyed: a scan may end at exit
  return *w;
}

bool usable(const std::optional<Json>& v) {
  if (!v || !v->is_object()) return false;
  const Json* results = field(*v, "results");
  return results && results->is_array() && !results->empty();
}

}  // namespace

void stamp_saved_at(Json& result) {
  if (!result.is_object() || result.empty()) return;
  // An existing time is kept unless `_fresh` is truthy, so saving an old result again does not
  // make it look new.
  if (!result.contains("saved_at") || truthy(field(result, "_fresh"))) {
    result["saved_at"] = clock().now();
    result.erase("_fresh");
  }
}

void write_last_scan(const Json& result) {
  if (!result.is_object() || result.empty()) return;
  auto name = scenario_file_name(scan_key(field(result, "params")));
  if (!name) return;
  scan_file_writer().write(data_path(*name), result);
}

void write_last_scan_text(const Json* params, const TextWriter& write) {
  auto name = scenario_file_name(scan_key(params));
  if (!name) return;
  scan_file_writer().write(data_path(*name), write);
}

void save_last_scan(Json& result) {
  stamp_saved_at(result);
  write_last_scan(result);
}

std::map<std::string, Json> all_last_scans() {
  std::map<std::string, Json> out;
  each_last_scan([&](const std::string& key, Json result) { out[key] = std::move(result); });
  return out;
}

void each_last_scan(const std::function<void(const std::string& key, Json result)>& take) {
  // The key is taken before the value moves on.
  if (auto legacy = read_saved_file(data_path("last_scan.json")); usable(legacy)) {
    std::string key = scan_key(field(*legacy, "params"));
    take(key, std::move(*legacy));
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data_dir(), ec)) {
    std::string n = path_utf8(e.path().filename());
    if (n.rfind("last_scan_", 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    auto v = read_saved_file(data_path(n));
    if (!v) {
      // Damaged (torn, bad gzip, not JSON, nested too deep): moved aside so
      // that it neither stops a start nor is lost to the next save.
      set_aside_damaged(data_path(n), "saved scans");
    } else if (usable(v)) {
      std::string key = scan_key(field(*v, "params"));
      take(key, std::move(*v));
    }
  }
}

}  // namespace orv
