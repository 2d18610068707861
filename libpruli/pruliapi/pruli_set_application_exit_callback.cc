// pruliSetApplicationExitCallback: sets the callback the engine calls when the application exits.
#include "pruliapi/app_api.h"

extern "C" void pruli_set_application_exit_callback_function(void) {}

extern "C" {

int pruliSetApplicationExitCallback(glueviewcontext* view, glue_app_exit_callback callback) {
  static constexpr char kFunction[] = "pruliSetApplicationExitCallback";
  return pruliapi::SetAppSlot<glue_app_exit_callback>(
      view, glueSetApplicationExitCallback, callback, "Failed to set application exit callback",
      kFunction);
}

}  // extern "C"
