/*
 * Wraps clang's thread-safety attributes in macros that all pass through one switch macro. They
 * affect compile-time warnings only and take no lock at run time.
 */
#pragma once

// Thread-safety annotations for clang's -Wthread-safety analysis. Other
// compilers ignore them.

#if defined(__clang__)
#define PW_THREAD_ANNOTATION_ATTRIBUTE_(x) __attribute__((x))
#else
// Drops its argument, so the annotation leaves no trace in the code.
#define PW_THREAD_ANNOTATION_ATTRIBUTE_(x)
#endif

// Covers the member itself; the PT form below covers what a pointer member points to.
#define PW_GUARDED_BY(x) PW_THREAD_ANNOTATION_ATTRIBUTE_(guarded_by(x))
#define PW_PT_GUARDED_BY(x) PW_THREAD_ANNOTATION_ATTRIBUTE_(pt_guarded_by(x))
#define PW_ACQUIRED_AFTER(...) PW_THREAD_ANNOTATION_ATTRIBUTE_(acquired_after(__VA_ARGS__))
#define PW_ACQUIRED_BEFORE(...) PW_THREAD_ANNOTATION_ATTRIBUTE_(acquired_before(__VA_ARGS__))
// The caller must already hold the locks, while PW_LOCKS_EXCLUDED demands that it does not.
#define PW_EXCLUSIVE_LOCKS_REQUIRED(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(exclusive_locks_required(__VA_ARGS__))
#define PW_SHARED_LOCKS_REQUIRED(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(shared_locks_required(__VA_ARGS__))
#define PW_LOCKS_EXCLUDED(...) PW_THREAD_ANNOTATION_ATTRIBUTE_(locks_excluded(__VA_ARGS__))
#define PW_LOCK_RETURNED(x) PW_THREAD_ANNOTATION_ATTRIBUTE_(lock_returned(x))
// The name is the text that clang's warnings use for this kind of lock.
#define PW_LOCKABLE(name) PW_THREAD_ANNOTATION_ATTRIBUTE_(capability(name))
#define PW_SCOPED_LOCKABLE PW_THREAD_ANNOTATION_ATTRIBUTE_(scoped_lockable)
// Without arguments, on a member function, it means the object itself, as in Mutex::lock().
#define PW_EXCLUSIVE_LOCK_FUNCTION(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(exclusive_lock_function(__VA_ARGS__))
#define PW_SHARED_LOCK_FUNCTION(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(shared_lock_function(__VA_ARGS__))
#define PW_UNLOCK_FUNCTION(...) PW_THREAD_ANNOTATION_ATTRIBUTE_(unlock_function(__VA_ARGS__))
// The first argument is the return value that means success, hence the true on try_lock().
#define PW_EXCLUSIVE_TRYLOCK_FUNCTION(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(exclusive_trylock_function(__VA_ARGS__))
#define PW_SHARED_TRYLOCK_FUNCTION(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(shared_trylock_function(__VA_ARGS__))
#define PW_ASSERT_EXCLUSIVE_LOCK(...) \
  PW_THREAD_ANNOTATION_ATTRIBUTE_(assert_exclusive_lock(__VA_ARGS__))
#define PW_NO_LOCK_SAFETY_ANALYSIS PW_THREAD_ANNOTATION_ATTRIBUTE_(no_thread_safety_analysis)
