// pruliGetWidgetData: "getdata" from a widget.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

// Resolves the widget to an element offset and sends it a data request.
extern "C" void pruli_get_widget_data_function(void) {}

extern "C" {

int pruliGetWidgetData(svgml* view, uint32_t widget, int32_t tag, void* buffer, int32_t size) {
  static constexpr char kFunction[] = "pruliGetWidgetData";
  pruliapi::Enter(view, kFunction);
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  // Tag, size and buffer travel as the three request arguments; the buffer address is cast because
  // that slot takes an integer.
  int result = pruliapi::Request(view, target, pruliapi::kRequestGetData, tag, size,
                                 reinterpret_cast<intptr_t>(buffer));
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to get data", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
