// pruliIsUndefinedShort: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"

extern "C" void pruli_is_undefined_short_function(void) {}

extern "C" {

int pruliIsUndefinedShort(svgml* view, int32_t value) {
  (void)view;
  return value == PRULI_UNDEFINED_SHORT ? 1 : 0;
}

}  // extern "C"
