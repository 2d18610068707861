// pruliResetErrorCode: resets the context's error code (nothing to reset).
#include "pruliapi/frame.h"

extern "C" void pruli_reset_error_code_function(void) {}

extern "C" {

int pruliResetErrorCode(svgml* view) {
  static constexpr char kFunction[] = "pruliResetErrorCode";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  return 0;
}

}  // extern "C"
