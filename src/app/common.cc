#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/modes.h"
#include "core/i18n/lang.h"
#include "core/i18n/translate.h"
#include "core/net/urls.h"
#include "core/platform/platform.h"
#include "core/util/clock.h"
#include "core/util/tasks.h"
#include "core/util/worker_pool.h"
#include "core/version/version.h"
#include "server/app.h"
#include "server/startup.h"

namespace orv::app {

namespace {

// The arguments the program knows, with what they do.
struct Flag {
  const char* name;
  const char* help;
};
constexpr Flag kFlags[] = {
    {"--headless", "только локальный API для браузера, на порту PORT (по умолчанию 8765)"},
    {"--no-browser", "с --headless: не открывать браузер"},
    {"--notify", "разослать наступившие уведомления о конце блокировки и выйти"},
    {"--version", "показать версию и выйти"},
    {"--help", "показать эту справку и выйти"},
};

// Console texts follow the language of the system, like the window does
// (nothing has loaded the saved choice yet when these are printed).
std::string console(std::string_view text) { return tr(text, system_lang()); }

}  // namespace

bool has_arg(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

Command read_command_line(const std::vector<std::string>& args) {
  if (has_arg(args, "--help") || has_arg(args, "-h")) return Command::help;
  if (has_arg(args, "--version")) return Command::version;
  for (const std::string& a : args) {
    bool known = std::any_of(std::begin(kFlags), std::end(kFlags), [&](const Flag& f) { return a == f.name; });
    if (known) continue;
    std::string message = console("Неизвестный параметр: {0}");
    auto pos = message.find("{0}");
    if (pos != std::string::npos) message.replace(pos, 3, a);
    std::fprintf(stderr, "orvane: %s\n\n", message.c_str());
    print_help(stderr);
    return Command::refused;
  }
  if (has_arg(args, "--notify")) return Command::notify;
  if (has_arg(args, "--headless")) return Command::headless;
  return Command::window;
}

void use_development_clock() {
  const char* speed = std::getenv("ORVN_CLOCK_SPEED");
  if (speed == nullptr || *speed == '\0') return;
  std::vector<std::string> urls;
  for (const std::string& name : service_names()) urls.push_back(service_url(name));
  bool installed = platform::is_installed_build() || platform::is_package_managed();
  ClockSpeedAsk ask =
      read_clock_speed(speed, std::getenv("ORVN_CLOCK_FROM"), system_clock().now(), installed, urls);
  std::string note;
  if (!ask.refusal.empty()) {
    note = console(ask.refusal);
    auto pos = note.find("{0}");
    if (pos != std::string::npos) note.replace(pos, 3, ask.refusal_value);
  } else if (ask.speed > 1) {
    // Never destroyed: threads read it until the process exits.
    static SpedUpClock* fast = new SpedUpClock(ask.speed, ask.from);
    set_clock(fast);
    char factor[32];
    std::snprintf(factor, sizeof factor, "%g", ask.speed);
    note = console("Часы программы идут в {0} раз быстрее (ORVN_CLOCK_SPEED): это только для проверок на симуляторе");
    auto pos = note.find("{0}");
    if (pos != std::string::npos) note.replace(pos, 3, factor);
  }
  if (!note.empty()) {
    std::fprintf(stderr, "orvane: %s\n", note.c_str());
    std::fflush(stderr);
  }
}

void print_help(std::FILE* out) {
  std::string text = "orvane [--headless [--no-browser]] [--notify] [--version] [--help]\n\n" +
                     console("Без параметров: окно программы.") + "\n";
  for (const Flag& f : kFlags) {
    char line[512];
    std::snprintf(line, sizeof line, "  %-14s %s\n", f.name, console(f.help).c_str());
    text += line;
  }
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

void print_version() {
  std::printf("Orvane %s\n", VERSION);
  std::fflush(stdout);
}

namespace {

// How long the end waits for the background work, in seconds; every wait of
// it is cancellable within a second, so this bound is reached only by
// something no stop reaches.
constexpr double kEndLimit = 5.0;

// With ORVN_TEST_THREADS set, the threads of the process on standard error.
void list_threads(const char* when) {
  const char* v = std::getenv("ORVN_TEST_THREADS");
  if (v == nullptr || *v == '\0') return;
  auto threads = platform::process_threads();
  std::string text = std::string("threads at the ") + when + ": " + std::to_string(threads.size()) + "\n";
  for (const auto& t : threads) text += "  " + t + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void end_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  platform::exit_now(code);
}

}  // namespace

int end_program(server::App& app, int code) {
  if (!server::end_work(app, kEndLimit)) end_now(code);
  return code;
}

void note_start() { list_threads("start"); }

int finish(int code) {
  if (!background().stop_and_join(kEndLimit)) end_now(code);
  end_idle_pools();
  list_threads("end");
  platform::interrupt_handled();
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace orv::app
