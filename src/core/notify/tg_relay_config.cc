#include "core/notify/tg_relay_config.h"

#include <mutex>

#include "build_config.h"
#include "core/net/urls.h"

namespace orv::notify {

namespace {

std::mutex mu;
std::optional<std::string> replaced;

}  // namespace

std::string relay_url() {
  {
    std::lock_guard<std::mutex> g(mu);
    if (replaced) return *replaced;
  }
  return service_url("RELAY");
}

std::string bot_username() { return std::string(build::kRelayBot); }

void set_relay_url(std::optional<std::string> url) {
  std::lock_guard<std::mutex> g(mu);
  replaced = std::move(url);
}

}  // namespace orv::notify
