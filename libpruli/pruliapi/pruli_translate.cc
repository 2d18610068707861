// pruliTranslate: shifts the drawing transformation.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_translate_function(void) {}

extern "C" {

int pruliTranslate(svgml_drawing* context, float x, float y) {
  static constexpr char kFunction[] = "pruliTranslate";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_translate(context, x, y);
}

}  // extern "C"
