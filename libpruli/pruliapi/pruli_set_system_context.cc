// pruliSetSystemContext: stores the system context pointer in the engine context (set once).
#include "pruliapi/app_api.h"

extern "C" void pruli_set_system_context_function(void) {}

extern "C" {

int pruliSetSystemContext(glueviewcontext* view, void* context) {
  static constexpr char kFunction[] = "pruliSetSystemContext";
  return pruliapi::SetAppSlot<void*>(view, glueSetSystemContext, context,
                                     "Failed to set system context", kFunction);
}

}  // extern "C"
