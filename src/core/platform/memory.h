// Handing freed memory back to the system. The allocator keeps what a
// thread freed for that thread's later use; after a large piece of work on
// many threads (a scan) that memory would stay with threads that no longer
// need it.
#pragma once

namespace orv::platform {

// Returns the allocator's free memory to the system where it can; never fails.
void release_free_memory();

}  // namespace orv::platform
