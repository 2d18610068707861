// pruliElementContains: whether b is a or lies inside it.
#include "pruliapi/frame.h"

extern "C" void pruli_element_contains_function(void) {}

extern "C" {

int pruliElementContains(svgml* view, uint32_t a, uint32_t b) {
  int position = pruliCompareElementPosition(view, a, b);
  return position == PRULI_POSITION_SAME || (position & PRULI_POSITION_CONTAINED_BY) != 0 ? 1 : 0;
}

}  // extern "C"
