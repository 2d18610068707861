// pruliGetViewportRotate: the view's viewport rotation (NaN when unset).
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

// Copies the rotation out of the view's record.
extern "C" void pruli_get_viewport_rotate_function(void) {}

extern "C" {

int pruliGetViewportRotate(svgml* view, float* out_angle) {
  static constexpr char kFunction[] = "pruliGetViewportRotate";
  pruliapi::Enter(view, kFunction);
  // A failure leaves 0, yet an unset rotation succeeds with NaN, so callers need both the result
  // code and a NaN test.
  if (out_angle != nullptr) *out_angle = 0;
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  if (out_angle == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_angle = view->record->nan_values[pruliapi::kViewportRotationAt];
  return 0;
}

}  // extern "C"
