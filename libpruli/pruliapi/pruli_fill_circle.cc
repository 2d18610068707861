// pruliFillCircle: a filled circle.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_fill_circle_function(void) {}

extern "C" {

int pruliFillCircle(svgml_drawing* context, float cx, float cy, float r) {
  static constexpr char kFunction[] = "pruliFillCircle";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_fill_circle(context, cx, cy, r);
}

}  // extern "C"
