#include "core/util/clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

namespace orv {

namespace {

class SystemClock : public Clock {
 public:
  double now() override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
  void sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

SystemClock system_clock_instance;
std::atomic<Clock*> current{&system_clock_instance};

// A whole text as a finite number.
bool parse_number(const char* text, double& out) {
  if (text == nullptr) return false;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && p == end && p != text && std::isfinite(out);
}

// How far before the start ORVN_CLOCK_FROM may lie (a soak starts its
// simulator and its program within seconds of each other).
constexpr double kFromBefore = 3600;
// And after it (two processes read the system time a moment apart).
constexpr double kFromAfter = 60;

}  // namespace

Clock& clock() { return *current.load(std::memory_order_acquire); }

Clock* set_clock(Clock* c) {
  return current.exchange(c ? c : &system_clock_instance, std::memory_order_acq_rel);
}

Clock& system_clock() { return system_clock_instance; }

SpedUpClock::SpedUpClock(double speed, double from, Clock& base) : speed_(speed), from_(from), base_(base) {}

double SpedUpClock::now() { return from_system(base_.now()); }

void SpedUpClock::sleep(double seconds) {
  if (seconds <= 0) return;
  // Still before the start the clock runs at the base's pace.
  double base_now = base_.now();
  double slow = std::clamp(from_ - base_now, 0.0, seconds);
  base_.sleep(slow + (seconds - slow) / speed_);
}

double SpedUpClock::from_system(double t) { return t <= from_ ? t : from_ + (t - from_) * speed_; }

bool is_local_address(const std::string& url) {
  std::string_view u = url;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (u.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = u.substr(scheme.size());
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
      if (rest.substr(0, host.size()) != host) continue;
      std::string_view after = rest.substr(host.size());
      if (!after.empty() && after[0] == ':') {
        after.remove_prefix(1);
        size_t digits = 0;
        while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
        if (digits == 0) return false;
        after.remove_prefix(digits);
      }
      return after.empty() || after[0] == '/';
    }
  }
  return false;
}

ClockSpeedAsk read_clock_speed(const char* speed, const char* from, double now, bool installed_build,
                               const std::vector<std::string>& service_urls) {
  ClockSpeedAsk ask;
  if (speed == nullptr || *speed == '\0') return ask;
  auto refuse = [&](const char* why, std::string value = {}) {
    ClockSpeedAsk r;
    r.refusal = why;
    r.refusal_value = std::move(value);
    return r;
  };
  double factor = 0;
  if (!parse_number(speed, factor) || factor < 1 || factor > MAX_CLOCK_SPEED)
    return refuse("ORVN_CLOCK_SPEED — число от 1 до {0}; часы идут как обычно", std::to_string(int(MAX_CLOCK_SPEED)));
  double start = now;
  if (from != nullptr && *from != '\0' &&
      (!parse_number(from, start) || start < now - kFromBefore || start > now + kFromAfter))
    return refuse("ORVN_CLOCK_FROM — время Unix не раньше чем час назад; часы идут как обычно");
  if (factor == 1) return ask;
  if (installed_build) return refuse("Установленная программа не ускоряет часы (ORVN_CLOCK_SPEED); часы идут как обычно");
  for (const std::string& url : service_urls)
    if (!url.empty() && !is_local_address(url))
      return refuse("Часы ускоряются только против сервисов на этом компьютере, а {0} — нет; часы идут как обычно",
                    url);
  ask.speed = factor;
  ask.from = start;
  return ask;
}

std::string format_local_time(double unix_seconds, const char* format) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace orv
