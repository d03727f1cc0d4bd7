#include <exception>

#include "app/modes.h"
#include "core/data/data_dir.h"
#include "core/data/settings.h"
#include "core/i18n/lang.h"
#include "core/journal/journal.h"
#include "core/notify/notices.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/fs.h"
#include "core/util/json.h"
#include "core/util/strings.h"

namespace orv::app {

namespace {

// fx_manual when set (not absent, empty or zero), else the rate of fx.json,
// else none.
std::optional<double> notice_rate(const Settings& settings) {
  if (auto manual = settings.fx_manual()) return manual;
  auto bytes = read_file(data_path("fx.json"));
  if (!bytes) return std::nullopt;
  auto fx = try_parse_json(*bytes);
  if (!fx) return std::nullopt;
  return as_number(field(*fx, "rate"));
}

}  // namespace

int run_notify_mode() {
  // A map of its own, read once and never saved: the window process may be
  // running and owns the file.
  auto settings = Settings::load(false);
  store_lang(saved_lang(*settings));
  std::optional<double> rate = notice_rate(*settings);
  try {
    notify::run_due(journal::Journal(), *settings, rate);
  } catch (const std::exception& e) {
    try {
      append_file(data_path("notify.log"), format_local_time(clock().now(), "%Y-%m-%d %H:%M:%S") +
                                               " Traceback (due notices): " + error_kind(e) + ": " +
                                               e.what() + "\n");
    } catch (...) {
    }
    return 1;
  }
  return 0;
}

}  // namespace orv::app
