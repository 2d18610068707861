// pruliIsUndefinedInt: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"

extern "C" void pruli_is_undefined_int_function(void) {}

extern "C" {

int pruliIsUndefinedInt(svgml* view, int32_t value) {
  (void)view;
  return value == PRULI_UNDEFINED ? 1 : 0;
}

}  // extern "C"
