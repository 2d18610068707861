/*
 * Ends the run with a crash if main ever returns.
 */
#include "pw_assert/check.h"

extern "C" [[noreturn]] void vek_boot_UnexpectedReturnFromMain(void) {
  PW_CRASH("Oh no, unexpected return from main()");
}
