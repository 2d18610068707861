// pruliIsScrollIndicator: whether an element is a scroll indicator widget.
#include "pruliapi/frame.h"
#include "widget/widget.h"

extern "C" void pruli_is_scroll_indicator_function(void) {}

extern "C" {

int pruliIsScrollIndicator(svgml* view, uint32_t element) {
  pruliapi::Enter(view, "pruliIsScrollIndicator");
  uint32_t offset;
  if (element <= PRULI_RESERVED_ELEMENT || !pruliapi::HasElements(view) ||
      pruliapi::Resolve(view, element, &offset) == nullptr)
    return 0;
  return is_scroll_indicator_widget(view, offset);
}

}  // extern "C"
