#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <thread>

#include "app/modes.h"
#include "core/i18n/lang.h"
#include "core/platform/platform.h"
#include "core/util/clock.h"
#include "core/util/log.h"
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

int run_headless(const std::vector<std::string>& args) {
  int port = 0;
  if (!read_port(port)) {
    std::fprintf(stderr, "PORT должен быть целым числом от 0 до 65535\n");
    return 2;
  }

  // Ctrl+C and termination are taken by the main thread alone: block them
  // before any thread starts, then wait for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  store_lang(saved_lang());
  static server::App app;
  std::thread([] { server::init_data(app); }).detach();

  server::HttpServer http([](const server::Request& req) { return server::handle_request(app, server::api_routes(), req); });
  try {
    port = http.bind("127.0.0.1", port);
  } catch (const std::exception& e) {
    log_failure("headless start", e);
    return 1;
  }
  app.port.store(port);
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::printf("Готово: %s  (Ctrl+C чтобы остановить)\n", url.c_str());
  std::fflush(stdout);

  if (!has_arg(args, "--no-browser")) {
    std::thread([url] {
      orv::clock().sleep(1.0);
      platform::open_browser(url);
    }).detach();
  }

  http.start();
  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}

}  // namespace orv::app
