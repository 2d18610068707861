// pruliRemoveTroveValueListener: a widget element stops listening to a trove value.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "svgml/svgml_trove.h"

extern "C" void pruli_remove_trove_value_listener_function(void) {}

extern "C" {

int pruliRemoveTroveValueListener(svgml* view, uint32_t element, const char* name) {
  return pruliapi::ChangeValueListener(view, element, name, "pruliRemoveTroveValueListener",
                                       remove_widget_trove_listener, kPruliNotFound,
                                       "Failed to remove trove listener");
}

}  // extern "C"
