#include <malloc.h>

#include <cstdlib>

#include "core/platform/cpus.h"
#include "core/platform/memory.h"

namespace orv::platform {

void release_free_memory() { malloc_trim(0); }

void tune_allocator() {
  if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, usable_cpus());
  // Fixed thresholds turn off glibc's sliding ones, which rise to the largest
  // block ever mapped and freed (a price list, a scan's table), and then let
  // twice that stay free and resident at the top of every thread's heap.
  if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, kAllocatorThreshold);
  if (!std::getenv("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, kAllocatorThreshold);
}

}  // namespace orv::platform
