// pruliSetApplicationDefinition: stores the application definition in the engine context.
#include "pruliapi/app_api.h"

extern "C" void pruli_set_application_definition_function(void) {}

extern "C" {

int pruliSetApplicationDefinition(glueviewcontext* view, pruli_app_definition* definition) {
  static constexpr char kFunction[] = "pruliSetApplicationDefinition";
  return pruliapi::SetAppSlot<void*>(view, glueSetApplicationDefinition,
                                     static_cast<void*>(definition),
                                     "Failed to set application definition", kFunction);
}

}  // extern "C"
