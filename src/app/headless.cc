#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/modes.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/platform/platform.h"
#include "core/util/clock.h"
#include "core/util/log.h"
#include "core/util/tasks.h"
#include "server/app.h"
#include "server/front.h"
#include "server/http_server.h"
#include "server/router.h"
#include "server/startup.h"

namespace orv::app {

namespace {

// PORT: a whole number from 0 to 65535; absent or empty gives 8765.
bool read_port(int& port) {
  const char* v = std::getenv("PORT");
  if (v == nullptr || *v == '\0') {
    port = 8765;
    return true;
  }
  char* end = nullptr;
  long p = std::strtol(v, &end, 10);
  if (*end != '\0' || p < 0 || p > 65535) return false;
  port = static_cast<int>(p);
  return true;
}

}  // namespace

int run_headless(const std::vector<std::string>& args, const std::function<void(server::App&)>& prepare) {
  use_development_clock();
  int port = 0;
  if (!read_port(port)) {
    std::fprintf(stderr, "%s\n", tr("PORT должен быть целым числом от 0 до 65535", system_lang()).c_str());
    return 2;
  }

  // Ctrl+C and termination are taken by the main thread alone: prepared
  // before any thread starts, waited for below.
  platform::prepare_for_interrupt();

  server::App app;
  if (prepare) prepare(app);

  // The port, then the data folder, before anything is written there.
  app.http = std::make_unique<server::HttpServer>(
      [&app](const server::Request& req) { return server::handle_request(app, server::api_routes(), req); },
      server::ServerLimits{},
      [&app](const server::Request& req) { return server::handle_quick_request(app, server::api_routes(), req); });
  try {
    port = server::bind_and_claim(app, *app.http, port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", tr(e.what(), system_lang()).c_str());
    return 1;
  }
  set_lang(saved_lang(*server::open_settings(app)));
  app.tasks.start("start-up", [&app] { server::init_data(app); });
  app.port.store(port);
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  // The ready line in the language of the program (the saved choice, else
  // the system's), as the window's title is.
  std::string ready = tr("Готово: {0}  (Ctrl+C чтобы остановить)");
  auto slot = ready.find("{0}");
  if (slot != std::string::npos) ready.replace(slot, 3, url);
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);

  if (!has_arg(args, "--no-browser")) {
    app.tasks.start("browser timer", [&app, url] {
      if (app.tasks.wait(1.0)) platform::open_browser(url);
    });
  }

  app.http->start();
  platform::wait_for_interrupt();
  return end_program(app, 0);
}

}  // namespace orv::app
