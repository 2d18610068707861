// pruliScale: scales the drawing transformation.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_scale_function(void) {}

extern "C" {

int pruliScale(svgml_drawing* context, float x, float y) {
  static constexpr char kFunction[] = "pruliScale";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_scale(context, x, y);
}

}  // extern "C"
