#include "core/platform/memory.h"

#include <malloc.h>

namespace orv::platform {

void release_free_memory() { _heapmin(); }

// The process heap of Windows has no per-thread heaps to cap.
void tune_allocator() {}

}  // namespace orv::platform
