// pruliGetEasing: eased progress of elapsed over duration (no entry guard).
#include "pruliapi/frame.h"
#include "svgml/svgml_anim.h"

extern "C" void pruli_get_easing_function(void) {}

extern "C" {

float pruliGetEasing(svgml* view, int64_t elapsed, int64_t duration, float x1, float y1, float x2,
                     float y2) {
  (void)view;
  if (elapsed <= 0 || duration == 0) return 0.0f;
  if (elapsed >= duration) return 1.0f;
  return cubic_easing(
      x1, y1, x2, y2,
      static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(duration)));
}

}  // extern "C"
