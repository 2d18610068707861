// pruliResetDrawingContext: a drawing context starts an empty document; a paint context is left as
// it is.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_reset_drawing_context_function(void) {}

extern "C" {

int pruliResetDrawingContext(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliResetDrawingContext";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (drawing_context_is_paint(context)) return 0;
  const int result = drawing_context_reset(context);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to reset the drawing context", nullptr);
  return 0;
}

}  // extern "C"
