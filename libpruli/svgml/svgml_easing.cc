// Easing curves: cubic timing functions and the eased progress of an
// animation interval.
#include "svgml/svgml_anim.h"

#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

constexpr float kEpsilon = 0.0001f;
constexpr int16_t kLinear = -32768;

float Bezier(float a, float b, float t) {
  float u = 1.0f - t;
  return 3.0f * u * u * t * a + 3.0f * u * t * t * b + t * t * t;
}

}  // namespace

extern "C" {

float cubic_easing(float x1, float y1, float x2, float y2, float progress) {
  if (progress < kEpsilon) return 0.0f;
  if (progress > 1.0f - kEpsilon) return 1.0f;
  float low = 0.0f, high = 1.0f, t = 0.5f;
  // X is monotonic on [0, 1] for control points inside it; the bisection
  // stops once the interval cannot shrink any more.
  for (int i = 0; i < 64; i++) {
    float x = Bezier(x1, x2, t);
    float error = x - progress;
    if (error < 0.0f ? -error <= kEpsilon : error <= kEpsilon) break;
    if (progress > x) {
      low = t;
    } else {
      high = t;
    }
    t = (low + high) * 0.5f;
  }
  return Bezier(y1, y2, t);
}

int32_t svgml_easing(int64_t now, int64_t start, uint32_t duration, const void* easing) {
  if (duration == 0) return 0;
  float p = static_cast<float>(now - start) / static_cast<float>(duration);
  int16_t x1 = easing != nullptr ? static_cast<int16_t>(Read16(easing, 0)) : kLinear;
  if (x1 == kLinear) return static_cast<int32_t>(p * 65536.0f);
  if (p < kEpsilon) return 0;
  if (p > 1.0f - kEpsilon) return 0x10000;
  float y1 = static_cast<int16_t>(Read16(easing, 2)) / 256.0f;
  float x2 = static_cast<int16_t>(Read16(easing, 4)) / 256.0f;
  float y2 = static_cast<int16_t>(Read16(easing, 6)) / 256.0f;
  return static_cast<int32_t>(cubic_easing(x1 / 256.0f, y1, x2, y2, p) * 65536.0f);
}

}  // extern "C"
