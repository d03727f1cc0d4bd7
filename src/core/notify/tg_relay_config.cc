#include "core/notify/tg_relay_config.h"


#include "build_config.h"
#include "core/net/urls.h"
#include "core/util/mutex.h"

namespace orv::notify {

namespace {

// The relay's address set at run time (tests); none: the build's.
struct RelayOverride {
  Mutex mu;  // guards the address
  std::optional<std::string> url GUARDED_BY(mu);
};

RelayOverride& relay_override() {
  static RelayOverride* o = new RelayOverride();  // never destroyed: tasks read it at exit
  return *o;
}

}  // namespace

std::string relay_url() {
  {
    RelayOverride& o = relay_override();
    MutexLock g(o.mu);
    if (o.url) return *o.url;
  }
  return service_url("RELAY");
}

std::string bot_username() { return std::string(build::kRelayBot); }

void set_relay_url(std::optional<std::string> url) {
  RelayOverride& o = relay_override();
  MutexLock g(o.mu);
  o.url = std::move(url);
}

}  // namespace orv::notify
