#include "core/platform/memory.h"

#include <malloc.h>

namespace orv::platform {

void release_free_memory() { _heapmin(); }

}  // namespace orv::platform
