// pruliSetWidgetMode: "setmode" to a widget.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_mode_function(void) {}

extern "C" {

int pruliSetWidgetMode(svgml* view, uint32_t widget, int32_t mode) {
  static constexpr char kFunction[] = "pruliSetWidgetMode";
  pruliapi::Enter(view, kFunction);
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  int result = pruliapi::Request(view, target, pruliapi::kRequestSetMode, PRULI_UNDEFINED, 0, mode);
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to set the mode", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
