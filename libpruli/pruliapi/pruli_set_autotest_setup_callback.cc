// pruliSetAutotestSetupCallback: this engine runs no autotest set-up; 0.
#include "pruliapi/app_api.h"

extern "C" void pruli_set_autotest_setup_callback_function(void) {}

extern "C" {

int pruliSetAutotestSetupCallback(glueviewcontext* view) {
  (void)view;
  return 0;
}

}  // extern "C"
