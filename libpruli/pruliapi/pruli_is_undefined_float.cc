// pruliIsUndefinedFloat: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"

extern "C" void pruli_is_undefined_float_function(void) {}

extern "C" {

int pruliIsUndefinedFloat(svgml* view, float value) {
  (void)view;
  return value != value ? 1 : 0;
}

}  // extern "C"
