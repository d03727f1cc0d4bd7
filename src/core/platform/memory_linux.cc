#include <malloc.h>

#include <cstdlib>

#include "core/platform/cpus.h"
#include "core/platform/memory.h"

namespace orv::platform {

void release_free_memory() { malloc_trim(0); }

void tune_allocator() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  mallopt(M_ARENA_MAX, usable_cpus());
}

}  // namespace orv::platform
