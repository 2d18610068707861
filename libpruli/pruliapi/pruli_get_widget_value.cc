// pruliGetWidgetValue: "getvalue" from a widget.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

// Finds the widget's offset and sends it a get-value request that carries the caller's pointer as
// its last argument.
extern "C" void pruli_get_widget_value_function(void) {}

extern "C" {

int pruliGetWidgetValue(svgml* view, uint32_t widget, int32_t* out_value) {
  static constexpr char kFunction[] = "pruliGetWidgetValue";
  pruliapi::Enter(view, kFunction);
  if (out_value == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Pointer for value must not be null", nullptr);
  *out_value = PRULI_UNDEFINED;
  // The output already holds PRULI_UNDEFINED, so a caller that ignores the error code doesn't go
  // on with an old value.
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  int result = pruliapi::Request(view, target, pruliapi::kRequestGetValue, PRULI_UNDEFINED,
                                 PRULI_UNDEFINED, reinterpret_cast<intptr_t>(out_value));
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to get the value", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
