// pruliRotate: rotates the drawing transformation.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_rotate_function(void) {}

extern "C" {

int pruliRotate(svgml_drawing* context, float angle) {
  static constexpr char kFunction[] = "pruliRotate";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_rotate(context, angle);
}

}  // extern "C"
