// pruliIsPositionObserver: whether an element is a position observer widget.
#include "pruliapi/frame.h"
#include "widget/widget.h"

extern "C" void pruli_is_position_observer_function(void) {}

extern "C" {

int pruliIsPositionObserver(svgml* view, uint32_t element) {
  pruliapi::Enter(view, "pruliIsPositionObserver");
  uint32_t offset;
  if (element <= PRULI_RESERVED_ELEMENT || !pruliapi::HasElements(view) ||
      pruliapi::Resolve(view, element, &offset) == nullptr)
    return 0;
  return is_position_observer(view, offset);
}

}  // extern "C"
