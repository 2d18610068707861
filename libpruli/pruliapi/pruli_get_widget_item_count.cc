// pruliGetWidgetItemCount: list items, which this engine does not support.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_get_widget_item_count_function(void) {}

extern "C" {

int pruliGetWidgetItemCount(svgml* view, uint32_t widget) {
  static constexpr char kFunction[] = "pruliGetWidgetItemCount";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, widget, false, kFunction) == SVGML_NO_OFFSET) return -1;
  return 0;
}

}  // extern "C"
