// pruliGetPointerVelocity: the pointer velocity over the pointer history,
// in pixels per 1024 ms; slow components count as 0.
#include "event/event_context.h"
#include "event/event_input.h"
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
  int32_t vx = 0, vy = 0;
  get_pointer_velocity(events, &vx, &vy);
  *out_vx = static_cast<float>(vx);
  *out_vy = static_cast<float>(vy);
  return 0;
}

}  // extern "C"
