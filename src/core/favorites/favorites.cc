#include "core/favorites/favorites.h"

#include <mutex>

#include "core/data/data_dir.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_files.h"
#include "core/util/clock.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/random.h"

namespace orv::favorites {

namespace {

std::mutex favorites_mu;

std::filesystem::path file() { return data_path("favorites.json"); }

// The list, or an empty one. `damaged` tells whether a file was there but
// could not be read as a list.
Json read_list(bool* damaged = nullptr) {
  auto v = read_saved_file(file());
  bool ok = v && v->is_array();
  if (damaged) *damaged = !ok && std::filesystem::exists(file());
  return ok ? std::move(*v) : Json::array();
}

// Writes the list; a damaged file is moved aside first.
void write_list(const Json& list, bool damaged) {
  if (damaged) {
    auto aside = file();
    aside += ".damaged-" + format_local_time(clock().now(), "%Y%m%d-%H%M%S");
    std::error_code ec;
    std::filesystem::rename(file(), aside, ec);
    if (!ec) log_failure("favourites", "favorites.json could not be read; kept as " + aside.filename().string());
  }
  write_saved_file(file(), list, false);
}

}  // namespace

Json all_favs() {
  std::lock_guard<std::mutex> g(favorites_mu);
  return read_list();
}

Json add(const Json& contract) {
  std::lock_guard<std::mutex> g(favorites_mu);
  bool damaged = false;
  Json list = read_list(&damaged);
  std::string key = contract_key(contract);
  for (Json& entry : list) {
    const Json* k = field(entry, "key");
    if (k && k->is_string() && k->get_ref<const std::string&>() == key) {
      entry["contract"] = contract;
      entry["saved"] = clock().now();
      write_list(list, damaged);
      return entry;
    }
  }
  Json entry = record(4);
  put(entry, "id", short_id());
  put(entry, "key", key);
  put(entry, "saved", clock().now());
  put(entry, "contract", contract);
  list.insert(list.begin(), entry);
  write_list(list, damaged);
  return entry;
}

void remove(const std::string& id) {
  std::lock_guard<std::mutex> g(favorites_mu);
  bool damaged = false;
  Json list = read_list(&damaged);
  Json kept = Json::array();
  for (Json& entry : list) {
    const Json* e = field(entry, "id");
    if (!(e && e->is_string() && e->get_ref<const std::string&>() == id)) kept.push_back(std::move(entry));
  }
  write_list(kept, damaged);
}

std::map<std::string, std::string> keys() {
  std::map<std::string, std::string> out;
  for (const Json& entry : all_favs()) {
    auto k = as_text(field(entry, "key"));
    auto id = as_text(field(entry, "id"));
    if (k && id) out[*k] = *id;
  }
  return out;
}

}  // namespace orv::favorites
