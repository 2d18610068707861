// pruliGetSystemContext: the system context pointer kept by the engine context; null for an invalid
// view.
#include "pruliapi/app_api.h"

extern "C" void pruli_get_system_context_function(void) {}

extern "C" {

void* pruliGetSystemContext(glueviewcontext* view) {
  return pruliapi::GetAppSlot(view, glueGetSystemContext);
}

}  // extern "C"
