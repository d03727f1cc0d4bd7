#include <exception>

#include "app/modes.h"
#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/util/fs.h"
#include "core/util/json.h"
#include "core/util/strings.h"

namespace orv::app {

namespace {

// settings.json as a map of its own; empty on any failure.
Json read_settings_map() {
  auto bytes = read_file(data_path("settings.json"));
  if (!bytes) return Json::object();
  auto parsed = try_parse_json(*bytes);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

// fx_manual when set (not absent, empty or zero), else the rate of fx.json,
// else none.
std::optional<double> notice_rate(const Json& settings) {
  auto manual = as_number(field(settings, "fx_manual"));
  if (manual && *manual != 0.0) return manual;
  auto bytes = read_file(data_path("fx.json"));
  if (!bytes) return std::nullopt;
  auto fx = try_parse_json(*bytes);
  if (!fx) return std::nullopt;
  return as_number(field(*fx, "rate"));
}

}  // namespace

int run_notify_mode() {
  store_lang(saved_lang());
  Json settings = read_settings_map();
  std::optional<double> rate = notice_rate(settings);
  (void)rate;
  try {
    // The due hold-expiry notices join here with the journal.
  } catch (const std::exception& e) {
    try {
      append_file(data_path("notify.log"), std::string(e.what()) + "\n");
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace orv::app
