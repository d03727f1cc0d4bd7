#include "core/report/report.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/data/data_dir.h"
#include "core/platform/platform.h"
#include "core/prices/price_book.h"
#include "core/prices/service_registry.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/strings.h"

namespace orv {

namespace {

constexpr size_t kLogChars = 500000;
// Shorter keys are taken out of the report only with the other texts of at
// least 8 characters: a key of one or two letters would blank the report.
constexpr size_t kShortestKey = 4;
const char* const kLogs[] = {"errors.log", "errors.log.old", "window_error.log", "notify.log"};

// The last n characters (not bytes) of a log, read as UTF-8 with
// undecodable bytes replaced.
std::string last_chars(const std::string& bytes, size_t n) {
  std::u32string text = utf8_to_u32(bytes);
  if (text.size() > n) text.erase(0, text.size() - n);
  return u32_to_utf8(text);
}

// Whether each keyed service has its key (all false without a price book).
Json keys_connected(Workspace& app) {
  auto book = app.prices.get();
  Json j = record(keyed_services().size());
  for (const PriceService* k : keyed_services()) put(j, k->id(), book && !k->key(*book->settings).empty());
  return j;
}

bool is_key_field(std::string_view field) {
  for (const PriceService* k : keyed_services())
    if (k->key_field() == field) return true;
  return false;
}

Json data_files() {
  std::vector<std::pair<std::string, long long>> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data_dir(), ec)) {
    std::error_code size_ec;
    auto size = e.is_regular_file(size_ec) ? std::filesystem::file_size(e.path(), size_ec) : 0;
    files.emplace_back(path_utf8(e.path().filename()), size_ec ? 0 : static_cast<long long>(size));
  }
  std::sort(files.begin(), files.end());
  Json j = Json::object();
  for (auto& [name, size] : files) put(j, name, size);
  return j;
}

Json state_entry(Workspace& app, const Json& loading) {
  Json j = record(7);
  put(j, "время", format_local_time(clock().now(), "%Y-%m-%d %H:%M:%S"));
  put(j, "windows", platform::os_description());
  std::string built = "из исходников";
  if (platform::is_installed_build())
    if (auto t = file_mtime(exe_path())) built = format_local_time(*t, "%Y-%m-%d %H:%M");
  put(j, "версия (дата сборки exe)", built);
  put(j, "загрузка", loading);
  put(j, "проверка", app.state.verify().to_json());
  put(j, "ключи подключены", keys_connected(app));
  put(j, "файлы", data_files());
  return j;
}

// One entry of the archive, deflated, its name in UTF-8.
void add_entry(zip_t* za, const std::string& name, const std::string& text) {
  // libzip reads the bytes only at zip_close: they are handed over in a
  // buffer of their own, which it frees.
  void* copy = std::malloc(text.size() ? text.size() : 1);
  if (!copy) throw AppError("нет памяти");
  std::memcpy(copy, text.data(), text.size());
  zip_source_t* src = zip_source_buffer(za, copy, text.size(), 1);
  if (!src) {
    std::free(copy);
    throw AppError(zip_strerror(za));
  }
  zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    throw AppError(zip_strerror(za));
  }
  zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
}

}  // namespace

std::filesystem::path report_path() { return data_dir().parent_path() / utf8_path("Orvane — отчёт о проблеме.zip"); }

std::vector<std::string> report_secrets(const Json& settings) {
  std::vector<std::string> out;
  if (!settings.is_object()) return out;
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const Json& v = it.value();
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      bool named = it.key() == "sell_mode" || it.key() == "currency" || it.key() == "fx_mode";
      if (is_key_field(it.key())) {
        // A service's key is a secret even when shorter than other texts
        // must be, as the services are sent it: trimmed.
        if (std::string key = trim(s); utf8_to_u32(key).size() >= kShortestKey) out.push_back(std::move(key));
      } else if (!named && utf8_to_u32(s).size() >= 8) {
        out.push_back(s);
      }
    } else if (v.is_number_unsigned()) {
      if (v.get<unsigned long long>() >= 1000000) out.push_back(std::to_string(v.get<unsigned long long>()));
    } else if (v.is_number_integer()) {
      long long n = v.get<long long>();
      if (n >= 1000000 || n <= -1000000) out.push_back(std::to_string(n));
    } else if (v.is_number_float()) {
      double x = v.get<double>();
      // A whole number written with a point (a reset time read back as a
      // float) is a whole number too; its text is the digits alone.
      if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) >= 1000000 && std::fabs(x) < 9e15)
        out.push_back(std::to_string(static_cast<long long>(x)));
    }
  }
  return out;
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (s.empty()) continue;
    text = replace_all(text, s, "***");
    // As an address carries it, too (a key with "/" or "+" in a logged URL).
    if (std::string encoded = url_encode(s); encoded != s) text = replace_all(text, encoded, "***");
  }
  return text;
}

std::filesystem::path make_report(Workspace& app, const Json& loading) {
  std::vector<std::string> secrets;
  if (auto book = app.prices.get()) secrets = report_secrets(book->settings->snapshot());
  auto path = report_path();
  std::filesystem::create_directories(path.parent_path());
  int err = 0;
  // libzip reads a UTF-8 name on Windows too.
  zip_t* za = zip_open(path_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string message = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw AppError(message);
  }
  try {
    add_entry(za, "состояние.json", redact(dump_indent1(state_entry(app, loading)), secrets));
    for (const char* log : kLogs)
      if (auto bytes = read_file(data_path(log))) add_entry(za, log, redact(last_chars(*bytes, kLogChars), secrets));
  } catch (...) {
    zip_discard(za);
    throw;
  }
  if (zip_close(za) != 0) {
    std::string message = zip_strerror(za);
    zip_discard(za);
    throw AppError(message);
  }
  return path;
}

}  // namespace orv
