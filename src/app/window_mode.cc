#include <cstdlib>
#include <exception>
#include <filesystem>

#include "app/modes.h"
#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/platform/platform.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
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

// The trace of a window failure, appended with a line break to
// window_error.log. The log is a help for the problem report, never a reason
// to fail: every error of this write is swallowed.
void record_window_failure(const std::string& kind, const std::string& message) {
  try {
    create_private_dirs(data_dir());
    std::string trace = format_local_time(orv::clock().now(), "%Y-%m-%d %H:%M:%S") +
                        " Traceback (window): " + kind + ": " + message + "\n";
    append_file(data_path("window_error.log"), trace);
  } catch (...) {
  }
}

}  // namespace

int run_window_mode() {
  use_development_clock();
  // The error log records a failed start too (the installed build has no
  // console); nothing else is written before the port and the data folder
  // are checked.
  if (platform::is_installed_build()) {
    server::open_error_log(data_dir());
    platform::remove_zone_marks(platform::library_folder());
  }
  server::App app;

  // The port, then the data folder, before anything else is written there.
  std::string url;
  try {
    url = server::start_background(app, window_port());
  } catch (const server::AlreadyRunning& e) {
    // Another start on this data folder: its page comes up instead.
    if (e.port() > 0) {
      platform::open_browser("http://127.0.0.1:" + std::to_string(e.port()) + "/");
      return end_program(app, 0);
    }
    window::error_box(tr(e.what()), "Orvane");
    return end_program(app, 1);
  } catch (const std::exception& e) {
    log_failure("start", e);
    // Said on screen too: the Windows program has no console, and an exit
    // without a word leaves the user guessing (a fixed port in use, say).
    std::string text = tr("Orvane не запустился: {0}");
    if (auto slot = text.find("{0}"); slot != std::string::npos) text.replace(slot, 3, tr(e.what()));
    window::error_box(text, "Orvane");
    return end_program(app, 1);
  }

  window::WindowOptions opts;
  opts.url = url;
  opts.title = tr("Orvane — сканер контрактов");
  try {
    window::run_window(opts);
    return end_program(app, 0);
  } catch (const std::exception& e) {
    log_failure("window", e);
    record_window_failure(error_kind(e), e.what());
  } catch (...) {
    log_failure("window", "unknown failure");
    record_window_failure("RuntimeError", "unknown failure");
  }
  // The page in the user's browser instead; this process keeps its server
  // until the user dismisses the message.
  platform::open_browser(url);
  window::message_box(tr("Программа открыта в браузере. Не закрывай это окошко, пока пользуешься программой. "
                         "Нажми «ОК», чтобы выйти."),
                      "Orvane");
  return end_program(app, 0);
}

}  // namespace orv::app
