// pruliGetPointerVelocity: the pointer velocity over the pointer history,
// in pixels per 1024 ms; slow components count as 0.
#include "event/event_context.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_pointer_velocity_function(void) {}

extern "C" {

int pruliGetPointerVelocity(svgml* view, float* out_vx, float* out_vy) {
  static constexpr char kFunction[] = "pruliGetPointerVelocity";
  pruliapi::Enter(view, kFunction);
  if (out_vx == nullptr || out_vy == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_vx = 0.0f;
  *out_vy = 0.0f;
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const event_context* events = static_cast<const event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  int32_t newest = events->pointer_index;
  if (newest < 0 || newest >= kEventPointerHistory) return 0;
  int32_t oldest = (newest + 1) % kEventPointerHistory;
  int64_t dt = events->pointer_times[newest] - events->pointer_times[oldest];
  if (dt <= 0) return 0;
  auto axis = [dt](int32_t to, int32_t from) {
    int64_t v = (static_cast<int64_t>(to) - from) * 1024 / dt;
    return v > -100 && v < 100 ? 0.0f : static_cast<float>(v);
  };
  *out_vx = axis(events->pointer_xs[newest], events->pointer_xs[oldest]);
  *out_vy = axis(events->pointer_ys[newest], events->pointer_ys[oldest]);
  return 0;
}

}  // extern "C"
