#include "core/journal/journal.h"

#include <cctype>

#include "core/data/data_dir.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fields.h"
#include "core/util/file_lock.h"
#include "core/util/fs.h"
#include "core/util/mutex.h"
#include "core/util/random.h"
#include "core/util/strings.h"

namespace orv::journal {

namespace {

std::string quoted(std::string_view key) { return "«" + std::string(key) + "»"; }

// --- typed fields of what the page sent: absent (or null) gives null ---

Json opt_text(const Json& row, std::string_view key) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) return Json();
  return text_field(row, key, "");
}

Json opt_number(const Json& row, std::string_view key, double lo, double hi) {
  auto x = optional_number_field(row, key, lo, hi);
  return x ? Json(*x) : Json();
}

Json opt_word(const Json& row, std::string_view key, std::initializer_list<std::string_view> words) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) return Json();
  return word_field(row, key, "", words);
}

// A field an outcome row must have, with its type.
const Json& needed(const Json& row, std::string_view key) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) throw RequestError("У исхода контракта нет поля " + quoted(key));
  return *v;
}

// "#4b69ff" and its short and alpha forms; anything else is dropped.
Json colour(const Json& contract) {
  const std::string* s = text_of(field(contract, "rarity_out_color"));
  if (!s || s->size() < 4 || s->size() > 9 || (*s)[0] != '#') return Json();
  for (size_t i = 1; i < s->size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>((*s)[i]))) return Json();
  return *s;
}

constexpr double kMaxPrice = 10000000;

Json spec_row(const Json& row) {
  if (!row.is_object()) throw RequestError("В журнал можно записать только контракт со списком скинов");
  Json out = record(6);
  put(out, "name", opt_text(row, "name"));
  put(out, "variant", opt_word(row, "variant", {"normal", "stattrak", "souvenir"}));
  put(out, "float", opt_number(row, "float", 0, 1));
  const Json* count = field(row, "count");
  put(out, "count", count && !count->is_null() ? Json(whole_field(row, "count", 1, 0, 10)) : Json());
  put(out, "image", opt_text(row, "image"));
  put(out, "price", opt_number(row, "price", 0, kMaxPrice));
  return out;
}

Json output_row(const Json& row) {
  if (!row.is_object()) throw RequestError("В журнал можно записать только контракт со списком исходов");
  Json out = record(7);
  for (const char* key : {"name", "skin", "wear"}) {
    needed(row, key);
    put(out, key, text_field(row, key, ""));
  }
  for (const char* key : {"float", "prob"}) {
    needed(row, key);
    put(out, key, number_field(row, key, 0, 0, 1));
  }
  put(out, "net", opt_number(row, "value", -kMaxPrice, kMaxPrice));
  put(out, "image", opt_text(row, "image"));
  return out;
}

Json rows(const Json& contract, std::string_view key, size_t most, Json (*reduce)(const Json&)) {
  Json out = Json::array();
  const Json* list = field(contract, key);
  if (!list || list->is_null()) return out;
  if (!list->is_array() || list->size() > most)
    throw RequestError("Поле " + quoted(key) + " контракта должно быть списком");
  for (const Json& row : *list) out.push_back(reduce(row));
  return out;
}

// The list in the file, or an empty one. `damaged` tells whether a file was
// there but could not be read as a list.
Json read_list(const std::filesystem::path& path, bool* damaged = nullptr) {
  auto bytes = read_file(path);
  std::optional<Json> list;
  if (bytes && valid_utf8(*bytes)) list = try_parse_json(*bytes);
  bool ok = list && list->is_array();
  if (damaged) *damaged = bytes.has_value() && !ok;
  return ok ? std::move(*list) : Json::array();
}

void write_list(const std::filesystem::path& path, const Json& list, bool damaged) {
  if (damaged) set_aside_damaged(path, "journal");
  write_file_atomic(path, dump_indent1(list));
}

bool has_id(const Json& entry, std::string_view id) {
  const std::string* e = text_of(field(entry, "id"));
  return e && *e == id;
}

// The journal lock: this process's threads, then other processes.
class Locked {
 public:
  explicit Locked(const std::filesystem::path& file) : g_(threads()), file_lock_(lock_path(file)) {}

 private:
  // The in-process half, one for the process as the file is one; the file
  // lock is the other.
  static Mutex& threads() {
    static Mutex* mu = new Mutex();  // never destroyed: a task may write at exit
    return *mu;
  }
  static std::filesystem::path lock_path(std::filesystem::path p) { return p += ".lock"; }
  MutexLock g_;
  FileLock file_lock_;
};

}  // namespace

Json result_record(const Json& result) {
  if (result.is_null()) return Json();
  if (!result.is_object()) throw RequestError("Поле «result» должно быть записью о выпавшем скине");
  Json out = record(5);
  put(out, "hash", opt_text(result, "hash"));
  put(out, "skin", opt_text(result, "skin"));
  put(out, "wear", opt_text(result, "wear"));
  put(out, "float", opt_number(result, "float", 0, 1));
  put(out, "image", opt_text(result, "image"));
  return out;
}

Json make_entry(const Json& contract, const Json& result, const Json* unlock_at, double created) {
  if (!contract.is_object()) throw RequestError("В журнал можно записать только контракт");
  double unlock = 0;
  if (unlock_at && !unlock_at->is_null()) {
    Json holder = {{"unlock_at", *unlock_at}};
    unlock = number_field(holder, "unlock_at", 0, 0, kMaxUnlockTime);
  }
  if (unlock == 0) unlock = created + HOLD_SECONDS;

  Json e = record(17);
  put(e, "id", short_id());
  put(e, "created", created);
  put(e, "unlock_at", unlock);
  put(e, "notified", false);
  put(e, "buy", opt_word(contract, "buy", {"market", "steam", "best", "order"}));
  put(e, "sell", opt_word(contract, "sell", {"market", "steam", "best"}));
  // What was paid and what comes back are never below zero; the profit may be.
  put(e, "cost", opt_number(contract, "cost", 0, kMaxPrice));
  put(e, "ev", opt_number(contract, "ev", 0, kMaxPrice));
  put(e, "profit", opt_number(contract, "profit", -kMaxPrice, kMaxPrice));
  put(e, "rarity_in", opt_text(contract, "rarity_in"));
  put(e, "rarity_out", opt_text(contract, "rarity_out"));
  put(e, "rarity_out_color", colour(contract));
  Json spec = rows(contract, "spec", 10, spec_row);
  // An entry without its skins records no contract.
  if (spec.empty()) throw RequestError("Поле «spec» должно быть списком скинов");
  put(e, "spec", std::move(spec));
  put(e, "outputs", rows(contract, "outputs", kMaxOutputs, output_row));
  put(e, "result", result_record(result));
  put(e, "sold_price", Json());
  put(e, "status", "hold");
  if (dump_compact(e).size() > kMaxEntryBytes) throw RequestError("Контракт слишком большой для журнала");
  return e;
}

std::filesystem::path Journal::file() const { return file_.empty() ? data_path(JOURNAL_FILE) : file_; }

std::optional<std::string> Journal::set_aside_if_damaged() const {
  auto path = file();
  Locked lock(path);
  bool damaged = false;
  read_list(path, &damaged);
  if (!damaged) return std::nullopt;
  auto aside = set_aside_damaged(path, "journal");
  return "Файл журнала повреждён, журнал начат заново" +
         (aside ? " (старый файл сохранён как " + path_utf8(aside->filename()) + ")" : std::string());
}

Json Journal::all_entries() const {
  auto path = file();
  Locked lock(path);
  return read_list(path);
}

std::optional<Json> Journal::get(std::string_view id) const {
  for (const Json& entry : all_entries())
    if (has_id(entry, id)) return entry;
  return std::nullopt;
}

Json Journal::add(const Json& contract, const Json& result, const Json* unlock_at) const {
  Json entry = make_entry(contract, result, unlock_at, clock().now());
  auto path = file();
  Locked lock(path);
  bool damaged = false;
  Json list = read_list(path, &damaged);
  list.insert(list.begin(), entry);
  write_list(path, list, damaged);
  return entry;
}

std::optional<Json> Journal::update(std::string_view id, const Json& fields) const {
  auto path = file();
  Locked lock(path);
  bool damaged = false;
  Json list = read_list(path, &damaged);
  for (Json& entry : list) {
    if (!entry.is_object() || !has_id(entry, id)) continue;
    for (const char* key : {"result", "unlock_at", "sold_price", "status", "notified", "note"})
      if (const Json* v = field(fields, key)) entry[key] = *v;
    if (field(fields, "unlock_at")) entry["notified"] = false;
    write_list(path, list, damaged);
    return entry;
  }
  return std::nullopt;
}

void Journal::remove(std::string_view id) const {
  auto path = file();
  Locked lock(path);
  bool damaged = false;
  Json list = read_list(path, &damaged);
  Json kept = Json::array();
  for (Json& entry : list)
    if (!has_id(entry, id)) kept.push_back(std::move(entry));
  write_list(path, kept, damaged);
}

Json Journal::due_unnotified(double now) const {
  if (now == 0) now = clock().now();
  Json due = Json::array();
  for (const Json& entry : all_entries()) {
    if (!entry.is_object() || !text_of(field(entry, "id"))) continue;
    if (truthy(field(entry, "notified"))) continue;
    const std::string* status = text_of(field(entry, "status"));
    if (!status || *status != "hold") continue;
    auto unlock = as_number(field(entry, "unlock_at"));
    if (!unlock || *unlock > now) continue;
    due.push_back(entry);
  }
  return due;
}

}  // namespace orv::journal
