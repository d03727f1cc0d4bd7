// Every outside service pointed at a local fake that answers 404, for tests
// that run the start-up (in process or as build/orvane) and must never reach
// the internet. The variables are set in this process, so children started
// while the object lives inherit them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/net/urls.h"
#include "fakes/fake_http.h"
#include "support/env.h"

namespace orv::test {

class OfflineServices {
 public:
  // Services named in `keep` (e.g. "SKINS") are left as they are, for a fake
  // of their own.
  explicit OfflineServices(const std::set<std::string>& keep = {}) {
    for (const auto& name : service_names()) {
      if (keep.count(name)) continue;
      std::string var = "ORVN_URL_" + name;
      saved_.emplace_back(var, get_env(var));
      set_env(var, http.url());
    }
  }
  ~OfflineServices() {
    for (const auto& [var, old] : saved_) put_env(var, old);
  }
  OfflineServices(const OfflineServices&) = delete;
  OfflineServices& operator=(const OfflineServices&) = delete;

  FakeHttp http;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orv::test
