#include <cstdlib>
#include <exception>

#include "app/modes.h"
#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/platform/platform.h"
#include "core/util/fs.h"
#include "core/util/log.h"
#include "server/app.h"
#include "server/error_log.h"
#include "server/startup.h"
#include "window/window.h"

namespace orv::app {

namespace {

// ORVN_PORT: absent, empty, 0 or anything that is not a port gives any free port.
int window_port() {
  const char* v = std::getenv("ORVN_PORT");
  if (v == nullptr || *v == '\0') return 0;
  char* end = nullptr;
  long p = std::strtol(v, &end, 10);
  if (*end != '\0' || p < 0 || p > 65535) return 0;
  return static_cast<int>(p);
}

}  // namespace

int run_window_mode() {
  bool installed = platform::is_installed_build();
  if (installed) {
    server::open_error_log(data_dir());
    platform::remove_zone_marks(exe_dir() / "lib");
  }
  store_lang(saved_lang());

  static server::App app;
  std::string url;
  try {
    url = server::start_background(app, window_port());
  } catch (const std::exception& e) {
    log_failure("start", e);
    return 1;
  }

  window::WindowOptions opts;
  opts.url = url;
  opts.title = "Orvane — сканер контрактов";
  try {
    window::run_window(opts);
    return 0;
  } catch (const std::exception& e) {
    try {
      append_file(data_path("window_error.log"), std::string("window: ") + e.what() + "\n");
    } catch (...) {
    }
    platform::open_browser(url);
    window::message_box(
        "Программа открыта в браузере. Не закрывай это окошко, пока пользуешься программой. "
        "Нажми «ОК», чтобы выйти.",
        "Orvane");
    return 0;
  }
}

}  // namespace orv::app
