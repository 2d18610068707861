// pruliIsSystemElement: whether the handle is the SYSTEM pseudo-element.
#include "pruliapi/frame.h"

extern "C" void pruli_is_system_element_function(void) {}

extern "C" {

int pruliIsSystemElement(svgml* view, uint32_t element) {
  pruliapi::Enter(view, "pruliIsSystemElement");
  return element == PRULI_SYSTEM_ELEMENT ? 1 : 0;
}

}  // extern "C"
