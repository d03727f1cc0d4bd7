#include "core/data/dataset.h"

#include "core/data/data_dir.h"
#include "core/data/name_tables.h"
#include "core/net/http_client.h"
#include "core/net/urls.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/tasks.h"

namespace orv {

namespace {

// Items with an id and a name: what every skin of the dataset has.
size_t usable_items(const Json& data) {
  size_t n = 0;
  for (const Json& item : data)
    if (text_of(field(item, "id")) && text_of(field(item, "name"))) ++n;
  return n;
}

// The dataset parsed, or nullopt when the bytes do not hold one.
std::optional<Json> read_dataset(std::string_view bytes) {
  auto data = try_parse_json(bytes);
  if (!data) return std::nullopt;
  try {
    check_dataset(*data);
  } catch (const AppError&) {
    return std::nullopt;
  }
  return data;
}

}  // namespace

void check_dataset(const Json& data) {
  if (!data.is_array()) throw AppError("база скинов пришла не списком предметов");
  if (usable_items(data) < kMinDatasetItems)
    throw AppError("в базе скинов слишком мало предметов (" + std::to_string(usable_items(data)) + ")");
}

void download_dataset() {
  std::string body = http_get(service_url("SKINS") + "/skins.json", 120);
  // Proven whole and of the right shape before it replaces the cache: a
  // wrong answer must not stand in for the dataset for a week.
  check_dataset(parse_json(body));
  write_file_atomic(data_path("skins.json"), body);
}

Json load_dataset(bool force_refresh) {
  create_private_dirs(data_dir());
  auto path = data_path("skins.json");
  auto mtime = file_mtime(path);
  std::optional<Json> cached;
  if (mtime) {
    if (auto bytes = read_file(path)) cached = read_dataset(*bytes);
    if (!cached) log_failure("skins dataset", "skins.json is damaged or of the wrong shape; downloading it again");
  }
  if (!cached) {
    download_dataset();
    auto bytes = read_file(path);
    if (!bytes) throw AppError("не удалось прочитать skins.json");
    return parse_json(*bytes);
  }
  if (force_refresh || clock().now() - *mtime >= SKINS_MAX_AGE) {
    // The old file stays in use; a failure is logged by the task.
    background().start("skins dataset refresh", [] { download_dataset(); });
  }
  return std::move(*cached);
}

}  // namespace orv
