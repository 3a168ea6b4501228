// Attributes that let clang's thread-safety analysis (-Wthread-safety) check which
// lock guards which data and which functions must be called with it held. Under
// other compilers they expand to nothing.
//
//   LARK_CAPABILITY("mutex")     on a lock class: its objects are capabilities
//   LARK_SCOPED_CAPABILITY       on an RAII class that holds a capability while it lives
//   LARK_GUARDED_BY(m)           on data: read or written only with m held
//   LARK_PT_GUARDED_BY(m)        on a pointer: what it points to is guarded by m
//   LARK_REQUIRES(m)             on a function: the caller holds m
//   LARK_EXCLUDES(m)             on a function: the caller does not hold m (it takes it)
//   LARK_ACQUIRE(m) / LARK_RELEASE(m)   on a function that takes or gives up m
//   LARK_TRY_ACQUIRE(result, m)  on a function that takes m when it answers result
//   LARK_ASSERT_CAPABILITY(m)    on a function that checks that m is held
//   LARK_RETURN_CAPABILITY(m)    on a function that answers a reference to m
//   LARK_NO_THREAD_SAFETY_ANALYSIS  on a function the analysis cannot follow
#pragma once

#if defined(__clang__)
#define LARK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LARK_THREAD_ANNOTATION(x)
#endif

#define LARK_CAPABILITY(name) LARK_THREAD_ANNOTATION(capability(name))
#define LARK_SCOPED_CAPABILITY LARK_THREAD_ANNOTATION(scoped_lockable)
#define LARK_GUARDED_BY(m) LARK_THREAD_ANNOTATION(guarded_by(m))
#define LARK_PT_GUARDED_BY(m) LARK_THREAD_ANNOTATION(pt_guarded_by(m))
#define LARK_REQUIRES(...) LARK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LARK_EXCLUDES(...) LARK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define LARK_ACQUIRE(...) LARK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LARK_RELEASE(...) LARK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define LARK_TRY_ACQUIRE(...) LARK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define LARK_ASSERT_CAPABILITY(m) LARK_THREAD_ANNOTATION(assert_capability(m))
#define LARK_RETURN_CAPABILITY(m) LARK_THREAD_ANNOTATION(lock_returned(m))
#define LARK_NO_THREAD_SAFETY_ANALYSIS LARK_THREAD_ANNOTATION(no_thread_safety_analysis)
