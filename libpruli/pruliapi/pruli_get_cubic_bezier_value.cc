// pruliGetCubicBezierValue: a point of a cubic Bezier (no entry guard).
#include "pruliapi/frame.h"

extern "C" void pruli_get_cubic_bezier_value_function(void) {}

extern "C" {

float pruliGetCubicBezierValue(svgml* view, float t, float p0, float p1, float p2, float p3) {
  (void)view;
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  float u = 1.0f - t;
  return p0 * u * u * u + 3.0f * p1 * t * u * u + 3.0f * p2 * t * t * u + p3 * t * t * t;
}

}  // extern "C"
