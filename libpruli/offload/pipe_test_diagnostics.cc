// Whether this build obeys the peer's crash requests.
//
// Only builds that allow destructive diagnostics do: the build sets
// PRULI_OFFLOAD_DIAGNOSTICS from its VEK_SHELL_DIAGNOSTICS option (on for the
// host builds, off for the MCU product build); a build that sets nothing
// refuses. The switch has its own translation unit so that a test program can
// link its own copy, compiled with the other value, ahead of the library's.
#include "offload/pipe_test.h"

#ifndef PRULI_OFFLOAD_DIAGNOSTICS
#define PRULI_OFFLOAD_DIAGNOSTICS 0
#endif

extern "C" int pipe_test_crash_requests_allowed(void) { return PRULI_OFFLOAD_DIAGNOSTICS ? 1 : 0; }
