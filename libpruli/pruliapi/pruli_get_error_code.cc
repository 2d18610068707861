// pruliGetErrorCode: the context's error code, which this engine keeps at 0.
#include "pruliapi/frame.h"

extern "C" void pruli_get_error_code_function(void) {}

extern "C" {

int pruliGetErrorCode(svgml* view, int* out_code) {
  static constexpr char kFunction[] = "pruliGetErrorCode";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (out_code == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_code = 0;
  return 0;
}

}  // extern "C"
