#pragma once

// The cubic Bezier easing the face widgets share: a curve through (0, 0),
// (x1, y1), (x2, y2), (1, 1), solved for t by ten bisection steps.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

float solve_bezier_t_for_x(float x, float x1, float x2);
float cubic_bezier_y(float t, float y1, float y2);

#ifdef __cplusplus
}

namespace zandrelface {
// The eased progress of the face animations (x1 = x2 = 0.34, y1 = 0.8,
// y2 = 1) for elapsed over duration.
float EasedProgress(int64_t elapsed, int64_t duration);
// A trove float, or false.
bool TroveFloat(struct svgml* view, const char* name, float* out);
}  // namespace zandrelface
#endif
