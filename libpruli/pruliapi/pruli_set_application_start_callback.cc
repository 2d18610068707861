// pruliSetApplicationStartCallback: sets the callback the engine calls when the application starts.
#include "pruliapi/app_api.h"

extern "C" void pruli_set_application_start_callback_function(void) {}

extern "C" {

int pruliSetApplicationStartCallback(glueviewcontext* view, glue_app_start_callback callback) {
  static constexpr char kFunction[] = "pruliSetApplicationStartCallback";
  return pruliapi::SetAppSlot<glue_app_start_callback>(
      view, glueSetApplicationStartCallback, callback, "Failed to set application start callback",
      kFunction);
}

}  // extern "C"
