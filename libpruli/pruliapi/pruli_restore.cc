// pruliRestore: pops the current state (nothing at the bottom).
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_restore_function(void) {}

extern "C" {

int pruliRestore(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliRestore";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_pop_state(context);
}

}  // extern "C"
