#include "core/favorites/favorites.h"


#include "core/data/data_dir.h"
#include "core/favorites/contract_key.h"
#include "core/favorites/saved_files.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "core/util/mutex.h"
#include "core/util/random.h"

namespace orv::favorites {

namespace {

std::filesystem::path file() { return data_path("favorites.json"); }

// favorites.json within this process: each read and each read-modify-write
// holds `mu`, so two changes at once lose neither.
struct FavoritesFile {
  Mutex mu;

  // The list, or an empty one. `damaged` tells whether a file was there but
  // could not be read as a list.
  Json read_list(bool* damaged = nullptr) const REQUIRES(mu) {
    auto v = read_saved_file(file());
    bool ok = v && v->is_array();
    if (damaged) *damaged = !ok && std::filesystem::exists(file());
    return ok ? std::move(*v) : Json::array();
  }

  // Writes the list; a damaged file is moved aside first.
  void write_list(const Json& list, bool damaged) REQUIRES(mu) {
    if (damaged) set_aside_damaged(file(), "favourites");
    write_saved_file(file(), list, false);
  }
};

FavoritesFile& favorites_file() {
  static FavoritesFile* f = new FavoritesFile();  // never destroyed: a request may end at exit
  return *f;
}

Json spec_row(const Json& row) {
  if (!row.is_object()) throw RequestError("В избранное можно добавить только контракт со списком скинов");
  Json out = record(7);
  put(out, "skin_id", text_field(row, "skin_id", ""));
  put(out, "name", text_field(row, "name", ""));
  put(out, "variant", word_field(row, "variant", "normal", {"normal", "stattrak", "souvenir"}));
  put(out, "float", number_field(row, "float", 0, 0, 1));
  put(out, "count", whole_field(row, "count", 1, 0, 10));
  auto price = optional_number_field(row, "price", 0, 10000000);
  put(out, "price", price ? Json(*price) : Json());
  const Json* image = field(row, "image");
  put(out, "image", image && image->is_string() ? *image : Json());
  return out;
}

}  // namespace

Json contract_record(const Json& contract) {
  if (!contract.is_object()) throw RequestError("В избранное можно добавить только контракт");
  const Json* spec = field(contract, "spec");
  // A favourite is a contract: its skins, one to ten rows.
  if (!spec || !spec->is_array() || spec->empty() || spec->size() > 10)
    throw RequestError("В избранное можно добавить только контракт со списком скинов");
  Json out = Json::object();
  for (auto it = contract.begin(); it != contract.end(); ++it) {
    const std::string& k = it.key();
    if (k == "spec") {
      Json rows = Json::array();
      if (spec->is_array())
        for (const Json& row : *spec) rows.push_back(spec_row(row));
      out["spec"] = std::move(rows);
    } else if (k == "buy") {
      out["buy"] = word_field(contract, "buy", "market", {"market", "steam", "best", "order"});
    } else if (k == "sell") {
      out["sell"] = word_field(contract, "sell", "market", {"market", "steam", "best"});
    } else if (k.empty() || k[0] != '_' || k == "_rev") {
      out[k] = it.value();
    }
  }
  if (dump_compact(out).size() > kMaxContractBytes) throw RequestError("Контракт слишком большой для избранного");
  return out;
}

std::optional<std::string> set_aside_if_damaged() {
  FavoritesFile& f = favorites_file();
  MutexLock g(f.mu);
  bool damaged = false;
  f.read_list(&damaged);
  if (!damaged) return std::nullopt;
  auto aside = set_aside_damaged(file(), "favourites");
  return "Файл избранного повреждён, список начат заново" +
         (aside ? " (старый файл сохранён как " + path_utf8(aside->filename()) + ")" : std::string());
}

Json all_favs() {
  FavoritesFile& f = favorites_file();
  MutexLock g(f.mu);
  return f.read_list();
}

Json add(const Json& sent) {
  Json contract = contract_record(sent);
  FavoritesFile& f = favorites_file();
  MutexLock g(f.mu);
  bool damaged = false;
  Json list = f.read_list(&damaged);
  std::string key = contract_key(contract);
  for (Json& entry : list) {
    const Json* k = field(entry, "key");
    if (k && k->is_string() && k->get_ref<const std::string&>() == key) {
      entry["contract"] = contract;
      entry["saved"] = clock().now();
      f.write_list(list, damaged);
      return entry;
    }
  }
  Json entry = record(4);
  put(entry, "id", short_id());
  put(entry, "key", key);
  put(entry, "saved", clock().now());
  put(entry, "contract", contract);
  list.insert(list.begin(), entry);
  f.write_list(list, damaged);
  return entry;
}

void remove(const std::string& id) {
  FavoritesFile& f = favorites_file();
  MutexLock g(f.mu);
  bool damaged = false;
  Json list = f.read_list(&damaged);
  Json kept = Json::array();
  for (Json& entry : list) {
    const Json* e = field(entry, "id");
    if (!(e && e->is_string() && e->get_ref<const std::string&>() == id)) kept.push_back(std::move(entry));
  }
  f.write_list(kept, damaged);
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
