// pruliSetFillOpacity: the current fill opacity.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_fill_opacity_function(void) {}

extern "C" {

int pruliSetFillOpacity(svgml_drawing* context, float opacity) {
  static constexpr char kFunction[] = "pruliSetFillOpacity";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_set_fill_opacity(context, opacity);
}

}  // extern "C"
