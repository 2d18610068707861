// pruliSwipeTransition: one step of a critically damped spring (no entry guard).
#include "pruliapi/frame.h"

extern "C" void pruli_swipe_transition_function(void) {}

extern "C" {

int pruliSwipeTransition(svgml* view, int preset, int64_t elapsed, float displacement,
                         float velocity, float* out_displacement, float* out_velocity) {
  (void)view;
  if (out_displacement == nullptr || out_velocity == nullptr) {
    return pruliLogError(__FILE__, __LINE__, kPruliInvalid, pruliapi::kValueNull, nullptr,
                         "pruliSwipeTransition");
  }
  // Stiffness by preset; time in 1/1024 s.
  double omega = preset == 1 ? 7.0 : 16.0;
  double t = static_cast<double>(static_cast<uint32_t>(elapsed));
  double x = static_cast<double>(static_cast<int32_t>(displacement));
  double v = static_cast<double>(static_cast<int32_t>(velocity));
  double e = __builtin_exp(-omega * t / 1024.0);
  double f = t * (v + x * omega) / 1024.0;
  double next_x = __builtin_round(e * (f + x));
  double next_v = __builtin_round(e * (v - f * omega));
  if (next_x == 0.0 && __builtin_fabs(e * f) < 1.0) next_v = 0.0;
  *out_displacement = static_cast<float>(next_x);
  *out_velocity = static_cast<float>(next_v);
  return 0;
}

}  // extern "C"
