#pragma once

// The platform's wake-lock library on the host.
//
// On the device the kernel keeps the wake locks: writing a name to
// "/sys/power/wake_lock" takes it, writing it to "/sys/power/wake_unlock"
// lets it go, and reading either file lists the active (or the released)
// names, separated by blanks. Here both files are plain files under the path
// root that this library keeps in the same form: "wake_lock" lists the names
// held, "wake_unlock" those let go, one line each, updated under a file lock
// so that several programs may use them at once.

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PARTIAL_WAKE_LOCK = 1,  // the only kind that may be taken
  FULL_WAKE_LOCK = 2,     // no longer supported: refused
};

// Return the length of the name on success, -1 on failure (errno set;
// EINVAL for an empty name or a lock other than PARTIAL_WAKE_LOCK).
int acquire_wake_lock(int lock, const char* id);
int release_wake_lock(const char* id);

#ifdef __cplusplus
}
#endif
