// Clang's thread-safety attributes, so that the compiler checks which lock
// guards what (-Wthread-safety; CMake option ORVN_THREAD_SAFETY). Other
// compilers see empty macros.
//
//   CAPABILITY(name)     a type that is a lock (Mutex, SharedMutex)
//   SCOPED_CAPABILITY    a guard that takes a lock for its lifetime
//   GUARDED_BY(mu)       a member read or written only with mu held
//   PT_GUARDED_BY(mu)    what a pointer member points at, ditto
//   REQUIRES(mu)         a function to be called with mu held
//   REQUIRES_SHARED(mu)  ditto, held at least for reading
//   EXCLUDES(mu)         a function that takes mu itself (not held on entry)
//   ACQUIRE / RELEASE    a function that takes / lets go of the lock
//   RETURN_CAPABILITY(x) a function that hands out the lock x
//   NO_THREAD_SAFETY_ANALYSIS  a function the analysis cannot follow; say why
#pragma once

#if defined(__clang__)
#define ORV_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ORV_THREAD_ATTRIBUTE(x)
#endif

#ifndef CAPABILITY
#define CAPABILITY(name) ORV_THREAD_ATTRIBUTE(capability(name))
#endif
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY ORV_THREAD_ATTRIBUTE(scoped_lockable)
#endif
#ifndef GUARDED_BY
#define GUARDED_BY(x) ORV_THREAD_ATTRIBUTE(guarded_by(x))
#endif
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) ORV_THREAD_ATTRIBUTE(pt_guarded_by(x))
#endif
#ifndef REQUIRES
#define REQUIRES(...) ORV_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#endif
#ifndef REQUIRES_SHARED
#define REQUIRES_SHARED(...) ORV_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#endif
#ifndef EXCLUDES
#define EXCLUDES(...) ORV_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#endif
#ifndef ACQUIRE
#define ACQUIRE(...) ORV_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#endif
#ifndef ACQUIRE_SHARED
#define ACQUIRE_SHARED(...) ORV_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) ORV_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#endif
#ifndef RELEASE_SHARED
#define RELEASE_SHARED(...) ORV_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#endif
#ifndef RELEASE_GENERIC
#define RELEASE_GENERIC(...) ORV_THREAD_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
#endif
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) ORV_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#endif
#ifndef TRY_ACQUIRE_SHARED
#define TRY_ACQUIRE_SHARED(...) ORV_THREAD_ATTRIBUTE(try_acquire_shared_capability(__VA_ARGS__))
#endif
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) ORV_THREAD_ATTRIBUTE(assert_capability(x))
#endif
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) ORV_THREAD_ATTRIBUTE(lock_returned(x))
#endif
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS ORV_THREAD_ATTRIBUTE(no_thread_safety_analysis)
#endif
