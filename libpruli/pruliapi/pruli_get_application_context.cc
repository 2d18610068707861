// pruliGetApplicationContext: the application context pointer kept by the engine context; null for
// an invalid view.
#include "pruliapi/app_api.h"

extern "C" void pruli_get_application_context_function(void) {}

extern "C" {

void* pruliGetApplicationContext(glueviewcontext* view) {
  return pruliapi::GetAppSlot(view, glueGetAppContext);
}

}  // extern "C"
