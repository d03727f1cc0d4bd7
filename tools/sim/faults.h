// Fault switches of one simulated service: answer with a status, wait before
// answering, drop the connection, or send a damaged body.
//
// Written as text on the command line ("status:500", "delay:2.5", "drop",
// "damaged", "times:3", joined by commas) or as JSON through the control
// route ({"status": 500, "delay": 2.5, "drop": true, "damaged": true,
// "times": 3}). `times` limits the fault to the next N requests; without it
// the fault holds until it is reset.
#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv::sim {

struct Fault {
  int status = 0;        // 0: the service's own status
  double delay = 0;      // seconds of real time before the answer
  bool drop = false;     // close the connection without an answer
  bool damaged = false;  // the body cut to its first half (inside any gzip)
  int times = 0;         // 0: until reset

  bool any() const { return status != 0 || delay > 0 || drop || damaged; }
};

// Throws std::invalid_argument with a readable message on a bad switch.
Fault parse_fault_spec(std::string_view spec);
Fault fault_from_json(const Json& v);
Json fault_to_json(const Fault& f);

}  // namespace orv::sim
