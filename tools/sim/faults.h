// Fault switches of one simulated service: answer with a status (a 429 with
// or without Retry-After), wait before answering, drop the connection, send
// a damaged, corrupted or cut-off body, answer in another shape (each
// service names its shapes: "rub", "list", "stale", ...), and for the update
// site a manifest with a bad signature or a field changed after signing.
//
// Written as text on the command line ("status:429", "retry_after:30",
// "delay:2.5", "drop", "damaged", "corrupt", "short", "shape:rub",
// "bad_sig", "changed", "path:listings", "times:3", joined by commas) or as
// JSON through the control route ({"status": 429, "retry_after": 30,
// "delay": 2.5, "drop": true, "damaged": true, "corrupt": true, "short":
// true, "shape": "rub", "bad_sig": true, "changed": true, "path":
// "listings", "times": 3}). `path` limits the fault to requests whose path
// below the service contains that text (the Steam histogram or the listing
// pages); `times` limits it to the next N such requests; without it the
// fault holds until it is reset.
#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv::sim {

struct Fault {
  int status = 0;           // 0: the service's own status
  double delay = 0;         // seconds of real time before the answer
  bool drop = false;        // close the connection without an answer
  bool damaged = false;     // the body cut to its first half (inside any gzip)
  bool corrupt = false;     // one byte in the middle of the body changed, same length
  bool cut = false;         // "short": the whole length announced, half the body sent
  bool bad_sig = false;     // update manifests: the signature altered
  bool changed = false;     // update manifests: a signed field changed after signing
  double retry_after = -1;  // with a status: the Retry-After header in seconds; -1: none
  std::string shape;        // the service's answer in another shape; "": its usual one
  std::string path;         // only requests whose path contains this; "": every request
  int times = 0;            // 0: until reset

  bool any() const {
    return status != 0 || delay > 0 || drop || damaged || corrupt || cut || bad_sig || changed ||
           !shape.empty();
  }
};

// Throws std::invalid_argument with a readable message on a bad switch.
Fault parse_fault_spec(std::string_view spec);
Fault fault_from_json(const Json& v);
Json fault_to_json(const Fault& f);

}  // namespace orv::sim
