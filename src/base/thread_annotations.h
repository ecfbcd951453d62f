// Clang's thread-safety analysis (-Wthread-safety): these macros say which mutex guards which
// state and which functions take, need or must not hold it, and clang checks every access at
// compile time. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define TALMORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TALMORA_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (Mutex) or holds one for a scope (MutexLock).
#define CAPABILITY(name) TALMORA_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY TALMORA_THREAD_ANNOTATION(scoped_lockable)

// A member that may be read or written only with the mutex held.
#define GUARDED_BY(mu) TALMORA_THREAD_ANNOTATION(guarded_by(mu))
// A pointer whose target may be touched only with the mutex held.
#define PT_GUARDED_BY(mu) TALMORA_THREAD_ANNOTATION(pt_guarded_by(mu))

// The caller holds the mutex / must not hold it.
#define REQUIRES(...) TALMORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TALMORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes / gives back the mutex.
#define ACQUIRE(...) TALMORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TALMORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TALMORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// Tells the analysis the mutex is held where it cannot see it (a check at run time vouches).
#define ASSERT_CAPABILITY(x) TALMORA_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the given mutex.
#define RETURN_CAPABILITY(x) TALMORA_THREAD_ANNOTATION(lock_returned(x))

// For the rare function whose locking the analysis cannot follow; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS TALMORA_THREAD_ANNOTATION(no_thread_safety_analysis)
