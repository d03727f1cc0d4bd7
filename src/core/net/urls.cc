#include "core/net/urls.h"

#include <cstdlib>
#include <stdexcept>

#include "build_config.h"

namespace orv {

namespace {

std::string env_or(const std::string& var, std::string_view fallback) {
  const char* v = std::getenv(var.c_str());
  std::string out = (v != nullptr && *v != '\0') ? std::string(v) : std::string(fallback);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::string service_url(std::string_view name) {
  for (const auto& [key, def] : build::kServiceDefaults)
    if (key == name) return env_or("ORVN_URL_" + std::string(name), def);
  throw std::invalid_argument("unknown service " + std::string(name));
}

std::string site_host(std::string_view name) {
  for (const auto& [key, def] : build::kSiteDefaults)
    if (key == name) return env_or("ORVN_" + std::string(name), def);
  throw std::invalid_argument("unknown site " + std::string(name));
}

std::vector<std::string> service_names() {
  std::vector<std::string> out;
  for (const auto& [key, def] : build::kServiceDefaults) out.emplace_back(key);
  return out;
}

}  // namespace orv
