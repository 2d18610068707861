// pruliIsUndefinedIntptr: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"

extern "C" void pruli_is_undefined_intptr_function(void) {}

extern "C" {

int pruliIsUndefinedIntptr(svgml* view, intptr_t value) {
  (void)view;
  return value == static_cast<intptr_t>(0x80000000u) ? 1 : 0;
}

}  // extern "C"
