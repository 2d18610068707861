// pruliExit: asks the engine context to close the application with a code.
#include "pruliapi/app_api.h"

extern "C" void pruli_exit_function(void) {}

extern "C" {

int pruliExit(glueviewcontext* view, int code) {
  static constexpr char kFunction[] = "pruliExit";
  return pruliapi::SetAppSlot<int>(view, glueSetCloseRequest, code, "Failed to request exit",
                                   kFunction);
}

}  // extern "C"
