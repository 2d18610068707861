// pruliIsUndefinedColor: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"

extern "C" void pruli_is_undefined_color_function(void) {}

extern "C" {

int pruliIsUndefinedColor(svgml* view, uint32_t color) {
  (void)view;
  return color == PRULI_COLOR_UNDEFINED ? 1 : 0;
}

}  // extern "C"
