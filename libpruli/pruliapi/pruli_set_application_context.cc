// pruliSetApplicationContext: stores the application context pointer in the engine context.
#include "pruliapi/app_api.h"

extern "C" void pruli_set_application_context_function(void) {}

extern "C" {

int pruliSetApplicationContext(glueviewcontext* view, void* app_context) {
  static constexpr char kFunction[] = "pruliSetApplicationContext";
  return pruliapi::SetAppSlot<void*>(view, glueSetAppContext, app_context,
                                     "Failed to set application context", kFunction);
}

}  // extern "C"
