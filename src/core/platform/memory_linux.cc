#include "core/platform/memory.h"

#include <malloc.h>

namespace orv::platform {

void release_free_memory() { malloc_trim(0); }

}  // namespace orv::platform
