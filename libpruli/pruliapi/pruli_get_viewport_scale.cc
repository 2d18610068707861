// pruliGetViewportScale: the view's viewport scale (NaN when unset).
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

// Copies the scale out of the view's record.
extern "C" void pruli_get_viewport_scale_function(void) {}

extern "C" {

int pruliGetViewportScale(svgml* view, float* out_scale) {
  static constexpr char kFunction[] = "pruliGetViewportScale";
  pruliapi::Enter(view, kFunction);
  // The 0 written here marks a failed call only; an unset scale is a success that yields NaN,
  // which compares unequal to everything.
  if (out_scale != nullptr) *out_scale = 0;
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  if (out_scale == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_scale = view->record->nan_values[pruliapi::kViewportScaleAt];
  return 0;
}

}  // extern "C"
