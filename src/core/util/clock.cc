#include "core/util/clock.h"

#include <atomic>
#include <chrono>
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

}  // namespace

Clock& clock() { return *current.load(std::memory_order_acquire); }

Clock* set_clock(Clock* c) {
  return current.exchange(c ? c : &system_clock_instance, std::memory_order_acq_rel);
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
