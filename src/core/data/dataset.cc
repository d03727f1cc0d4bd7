#include "core/data/dataset.h"

#include <thread>

#include "core/data/data_dir.h"
#include "core/data/name_tables.h"
#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"

namespace orv {

void download_dataset() {
  std::string body = http_get(service_url("SKINS") + "/skins.json", 120);
  parse_json(body);  // proves the body valid before anything is written
  write_file_atomic(data_path("skins.json"), body);
}

Json load_dataset(bool force_refresh) {
  std::filesystem::create_directories(data_dir());
  auto path = data_path("skins.json");
  auto mtime = file_mtime(path);
  if (!mtime) {
    download_dataset();
  } else if (force_refresh || clock().now() - *mtime >= SKINS_MAX_AGE) {
    std::thread([] {
      try {
        download_dataset();
      } catch (const std::exception&) {
        // The old file stays in use.
      }
    }).detach();
  }
  auto bytes = read_file(path);
  if (!bytes) throw AppError("cannot read skins.json");
  Json data = parse_json(*bytes);
  if (!data.is_array()) throw AppError("skins.json is not a list of items");
  return data;
}

}  // namespace orv
