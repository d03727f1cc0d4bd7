// The simulator's Bot API, link site and relay standing in for Telegram,
// Telegram's link site and the notification relay of this process (and of
// children started while the object lives), with the record of every
// message they delivered. Header only: for tests that link the simulator.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/simulator.h"

namespace orv::test {

class Messaging {
 public:
  Messaging() : sim(sim::start_simulator()) {
    for (const char* name : {"TELEGRAM", "TELEGRAM_LINK", "RELAY"}) {
      std::string var = std::string("ORVN_URL_") + name;
      const char* old = std::getenv(var.c_str());
      saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(var.c_str(), sim->env().at(var).c_str(), 1);
    }
  }
  ~Messaging() {
    for (const auto& [var, old] : saved_)
      old ? ::setenv(var.c_str(), old->c_str(), 1) : ::unsetenv(var.c_str());
  }
  Messaging(const Messaging&) = delete;
  Messaging& operator=(const Messaging&) = delete;

  sim::Messenger& messenger() const { return sim->messenger(); }
  std::vector<sim::Messenger::Delivered> delivered() const { return messenger().delivered(); }

  std::unique_ptr<sim::Simulator> sim;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orv::test
