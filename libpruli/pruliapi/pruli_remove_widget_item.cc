// pruliRemoveWidgetItem: list items, which this engine does not support.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_remove_widget_item_function(void) {}

extern "C" {

int pruliRemoveWidgetItem(svgml* view, uint32_t item) {
  static constexpr char kFunction[] = "pruliRemoveWidgetItem";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, item, false, kFunction) == SVGML_NO_OFFSET) return kPruliInvalid;
  return kPruliNotSupported;
}

}  // extern "C"
