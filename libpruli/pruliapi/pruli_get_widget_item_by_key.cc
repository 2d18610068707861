// pruliGetWidgetItemByKey: list items, which this engine does not support.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_get_widget_item_by_key_function(void) {}

extern "C" {

uint32_t pruliGetWidgetItemByKey(svgml* view, uint32_t widget) {
  static constexpr char kFunction[] = "pruliGetWidgetItemByKey";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, widget, false, kFunction) == SVGML_NO_OFFSET) return 0u;
  return 0;
}

}  // extern "C"
