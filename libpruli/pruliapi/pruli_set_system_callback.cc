// pruliSetSystemCallback: sets the engine context's system callback (set once).
#include "pruliapi/app_api.h"

extern "C" void pruli_set_system_callback_function(void) {}

extern "C" {

int pruliSetSystemCallback(glueviewcontext* view, glue_system_callback callback) {
  static constexpr char kFunction[] = "pruliSetSystemCallback";
  return pruliapi::SetAppSlot<glue_system_callback>(view, glueSetSystemCallback, callback,
                                                    "Failed to set system callback", kFunction);
}

}  // extern "C"
