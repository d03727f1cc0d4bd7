// The processors this process may run on: those of its affinity (a
// container's share, a `taskset`), else every one of the machine; at least 1.
#pragma once

namespace orv::platform {

int usable_cpus();

}  // namespace orv::platform
