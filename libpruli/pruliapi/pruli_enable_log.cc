// pruliEnableLog: the console is always on; the setting changes nothing.
#include "pruliapi/frame.h"

extern "C" void pruli_enable_log_function(void) {}

extern "C" {

int pruliEnableLog(int setting) {
  (void)setting;
  return 1;
}

}  // extern "C"
