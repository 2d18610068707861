// pruliGetWidgetMode: "getmode" from a widget.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

// Resolves the widget and sends it a mode request that carries the address of out_mode, so the
// widget's handler supplies the answer.
extern "C" void pruli_get_widget_mode_function(void) {}

extern "C" {

int pruliGetWidgetMode(svgml* view, uint32_t widget, int32_t* out_mode) {
  static constexpr char kFunction[] = "pruliGetWidgetMode";
  pruliapi::Enter(view, kFunction);
  if (out_mode == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_mode = PRULI_UNDEFINED;
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  // The first two arguments are unused and passed as undefined. A handler that succeeds without
  // writing leaves out_mode at PRULI_UNDEFINED.
  int result = pruliapi::Request(view, target, pruliapi::kRequestGetMode, PRULI_UNDEFINED,
                                 PRULI_UNDEFINED, reinterpret_cast<intptr_t>(out_mode));
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to get the mode", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
