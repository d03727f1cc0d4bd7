// The simulator on a free port with every service address of this process
// (ORVN_URL_<NAME>) pointed at it for the life of the object; the previous
// values come back afterwards. For in-process tests of the price book's
// fetches over real HTTP: the simulator runs on the same program clock, so
// its request log shows request starts in the test's clock time.
//
// Header-only: only test programs that link orvane_sim include it.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/simulator.h"

namespace orv::test {

class SimServices {
 public:
  explicit SimServices(sim::Options o = demo_options()) : sim_(sim::start_simulator(std::move(o))) {
    for (const auto& [var, url] : sim_->env()) {
      const char* old = std::getenv(var.c_str());
      saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(var.c_str(), url.c_str(), 1);
    }
  }
  ~SimServices() {
    for (const auto& [var, old] : saved_)
      old ? ::setenv(var.c_str(), old->c_str(), 1) : ::unsetenv(var.c_str());
  }
  SimServices(const SimServices&) = delete;
  SimServices& operator=(const SimServices&) = delete;

  // The small demo market (fast to build).
  static sim::Options demo_options() {
    sim::Options o;
    o.data_dir = sim::demo_dir();
    return o;
  }
  // The real catalogue with the real Steam name-id map.
  static sim::Options fixture_options() {
    sim::Options o;
    o.data_dir = sim::fixtures_dir();
    return o;
  }

  sim::Simulator& sim() { return *sim_; }
  sim::Simulator* operator->() { return sim_.get(); }

  // Logged requests of a service whose path contains `part`.
  std::vector<sim::LoggedRequest> requests(const std::string& service, const std::string& part = "") const {
    std::vector<sim::LoggedRequest> out;
    for (auto& r : sim_->requests(service))
      if (r.path.find(part) != std::string::npos) out.push_back(std::move(r));
    return out;
  }
  int count(const std::string& service, const std::string& part = "") const {
    return static_cast<int>(requests(service, part).size());
  }
  // Switches a fault given as text ("status:429,times:2").
  void fault(const std::string& service, const std::string& spec) {
    sim_->set_fault(service, sim::parse_fault_spec(spec));
  }

 private:
  std::unique_ptr<sim::Simulator> sim_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orv::test
