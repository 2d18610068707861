// pruliSetWidgetValue: "setvalue" to a widget.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_value_function(void) {}

extern "C" {

int pruliSetWidgetValue(svgml* view, uint32_t widget, int32_t value, int animate) {
  static constexpr char kFunction[] = "pruliSetWidgetValue";
  pruliapi::Enter(view, kFunction);
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  int result = pruliapi::Request(view, target, pruliapi::kRequestSetValue, PRULI_UNDEFINED,
                                 pruliapi::AnimationMode(animate), value);
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to set the value", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
