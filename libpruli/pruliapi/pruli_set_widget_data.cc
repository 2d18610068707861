// pruliSetWidgetData: "setdata" to a widget.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_data_function(void) {}

extern "C" {

int pruliSetWidgetData(svgml* view, uint32_t widget, int32_t tag, const void* data, int32_t size) {
  static constexpr char kFunction[] = "pruliSetWidgetData";
  pruliapi::Enter(view, kFunction);
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  int result = pruliapi::Request(view, target, pruliapi::kRequestSetData, tag, size,
                                 reinterpret_cast<intptr_t>(data));
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to set data", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
