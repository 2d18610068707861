// pruliAddTroveValueListener: a widget element listens to a trove value.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "svgml/svgml_trove.h"

extern "C" void pruli_add_trove_value_listener_function(void) {}

extern "C" {

int pruliAddTroveValueListener(svgml* view, uint32_t element, const char* name) {
  return pruliapi::ChangeValueListener(view, element, name, "pruliAddTroveValueListener",
                                       add_widget_trove_listener, kPruliAlreadySet,
                                       "Failed to add trove listener");
}

}  // extern "C"
