// pruliSendCustomEvent: a custom event (224-255) to the view's top element.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_send_custom_event_function(void) {}

extern "C" {

int pruliSendCustomEvent(svgml* view, int32_t event, int animate) {
  static constexpr char kFunction[] = "pruliSendCustomEvent";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (event < kMarkupCustomFirst || event > kMarkupCustomLast)
    return PRULI_API_FAIL(kPruliInvalid, "Invalid custom event", nullptr);
  // A system event at the top element: every element of the view that takes
  // system events sees it, and its animations that begin on it start.
  return call_event_handler(view, kEventSystem, kEventSystem, EVENT_TIME_NOW,
                            static_cast<uint32_t>(event), PRULI_UNDEFINED,
                            pruliapi::AnimationMode(animate), PRULI_UNDEFINED);
}

}  // extern "C"
