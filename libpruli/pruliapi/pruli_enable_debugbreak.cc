// pruliEnableDebugbreak: debug breaks are always on; the setting changes nothing.
#include "pruliapi/frame.h"

extern "C" void pruli_enable_debugbreak_function(void) {}

extern "C" {

int pruliEnableDebugbreak(int setting) {
  (void)setting;
  return 1;
}

}  // extern "C"
