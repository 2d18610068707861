// pruliGetNextWidgetItem: list items, which this engine does not support.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_get_next_widget_item_function(void) {}

extern "C" {

uint32_t pruliGetNextWidgetItem(svgml* view, uint32_t widget, uint32_t item) {
  static constexpr char kFunction[] = "pruliGetNextWidgetItem";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, widget, false, kFunction) == SVGML_NO_OFFSET) return 0u;
  // An item is an element inside the widget.
  if (item != 0 && pruliElementContains(view, widget, item) == 0) {
    return PRULI_API_FAIL(kPruliInvalid, "Item does not belong to the widget", nullptr), 0u;
  }
  return 0;
}

}  // extern "C"
