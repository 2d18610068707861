// pruliSetViewportRotate: the view's viewport rotation; NaN or nearly 0 unsets it.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_set_viewport_rotate_function(void) {}

extern "C" {

int pruliSetViewportRotate(svgml* view, float angle) {
  static constexpr char kFunction[] = "pruliSetViewportRotate";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  float& stored = view->record->nan_values[pruliapi::kViewportRotationAt];
  if (isnan(angle) || fabsf(angle) < 1e-5f) {
    stored = NAN;
  } else {
    stored = angle;
    view->state_flags |= pruliapi::kViewportChanged;
  }
  return 0;
}

}  // extern "C"
