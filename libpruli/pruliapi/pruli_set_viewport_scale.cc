// pruliSetViewportScale: the view's viewport scale; near 1 or NaN unsets it, below 0.001 it is
// ignored.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_set_viewport_scale_function(void) {}

extern "C" {

int pruliSetViewportScale(svgml* view, float scale) {
  static constexpr char kFunction[] = "pruliSetViewportScale";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  float& stored = view->record->nan_values[pruliapi::kViewportScaleAt];
  if (isnan(scale) || fabsf(scale - 1.0f) < 1e-5f) {
    stored = NAN;
  } else if (scale >= 0.001f) {
    stored = scale;
    view->state_flags |= pruliapi::kViewportChanged;
  }
  return 0;
}

}  // extern "C"
