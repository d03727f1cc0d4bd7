/*
 * Implements SharedMutex on an SRWLOCK built inside storage_: exclusive calls serve writers,
 * shared calls serve readers, and a release must match the mode that was acquired.
 */
#include <windows.h>

#include <new>

#include "core/util/shared_mutex.h"

namespace orv {

namespace {
static_assert(sizeof(SRWLOCK) <= 64);
SRWLOCK* raw(unsigned char* s) { return std::launder(reinterpret_cast<SRWLOCK*>(s)); }
}  // namespace

SharedMutex::SharedMutex() { ::InitializeSRWLock(new (storage_) SRWLOCK); }
// An SRWLOCK needs no clean-up.
SharedMutex::~SharedMutex() = default;
// An SRWLOCK is not recursive: a thread that already holds it and locks again deadlocks.
void SharedMutex::lock() { ::AcquireSRWLockExclusive(raw(storage_)); }
bool SharedMutex::try_lock() { return ::TryAcquireSRWLockExclusive(raw(storage_)) != 0; }
void SharedMutex::unlock() { ::ReleaseSRWLockExclusive(raw(storage_)); }
void SharedMutex::lock_shared() { ::AcquireSRWLockShared(raw(storage_)); }
bool SharedMutex::try_lock_shared() { return ::TryAcquireSRWLockShared(raw(storage_)) != 0; }
void SharedMutex::unlock_shared() { ::ReleaseSRWLockShared(raw(storage_)); }

}  // namespace orv
