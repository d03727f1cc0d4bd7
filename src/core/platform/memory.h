// The allocator's use of memory. The allocator keeps what a thread freed for
// that thread's later use; after a large piece of work on many threads (a
// scan) that memory would stay with threads that no longer need it.
#pragma once

namespace orv::platform {

// Returns the allocator's free memory to the system where it can; never fails.
void release_free_memory();

// Called first thing at start-up, before any thread: where the allocator
// keeps a separate heap per thread (glibc's arenas, by default eight per
// processor), caps them at one per usable processor. Each scan worker still
// has a heap to itself, and the memory one thread freed is found again by
// the next thread on that heap (a reply built on a handler thread, say)
// instead of a fresh heap growing beside it. It also fixes the size from
// which a block is mapped on its own and the free space a heap's top may keep
// at kAllocatorThreshold: glibc's own thresholds slide up to the largest block
// ever freed, and a program that scans every hour then grew by 17-20 % over
// two days in free memory kept at its heaps' tops (bench/soak.sh). A MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_ or MALLOC_TRIM_THRESHOLD_ set in the environment is
// left as it is. Elsewhere it does nothing.
inline constexpr int kAllocatorThreshold = 1 << 20;
void tune_allocator();

}  // namespace orv::platform
