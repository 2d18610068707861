// pruliSave: pushes a copy of the current state (12 when all 32 are in use).
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_save_function(void) {}

extern "C" {

int pruliSave(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliSave";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_push_state(context);
}

}  // extern "C"
