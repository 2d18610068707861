// pruliGetApplicationDefinition: the application definition kept by the engine context; null for an
// invalid view.
#include "pruliapi/app_api.h"

extern "C" void pruli_get_application_definition_function(void) {}

extern "C" {

pruli_app_definition* pruliGetApplicationDefinition(glueviewcontext* view) {
  return static_cast<pruli_app_definition*>(
      pruliapi::GetAppSlot(view, glueGetApplicationDefinition));
}

}  // extern "C"
