/*
 * Implements SharedMutex by building a std::shared_mutex inside storage_ and forwarding each call
 * to it through raw().
 */
#include <new>
#include <shared_mutex>

#include "core/util/shared_mutex.h"

namespace orv {

namespace {
// The header reserves 64 bytes without naming the lock type, so a larger std::shared_mutex stops
// the build here.
static_assert(sizeof(std::shared_mutex) <= 64 && alignof(std::shared_mutex) <= alignof(std::max_align_t));
std::shared_mutex& raw(unsigned char* s) { return *std::launder(reinterpret_cast<std::shared_mutex*>(s)); }
}  // namespace

SharedMutex::SharedMutex() { new (storage_) std::shared_mutex(); }
// An object made by placement new is not destroyed automatically, so its destructor is called by
// hand.
SharedMutex::~SharedMutex() { raw(storage_).~shared_mutex(); }
void SharedMutex::lock() { raw(storage_).lock(); }
bool SharedMutex::try_lock() { return raw(storage_).try_lock(); }
void SharedMutex::unlock() { raw(storage_).unlock(); }
void SharedMutex::lock_shared() { raw(storage_).lock_shared(); }
bool SharedMutex::try_lock_shared() { return raw(storage_).try_lock_shared(); }
void SharedMutex::unlock_shared() { raw(storage_).unlock_shared(); }

}  // namespace orv
