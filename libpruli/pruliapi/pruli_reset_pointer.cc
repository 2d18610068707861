// pruliResetPointer: forgets the pointer gesture in progress, then the
// long-tap detection.
#include "event/event_context.h"
#include "event/event_input.h"
#include "event/event_pointer.h"
#include "pruliapi/frame.h"

extern "C" void pruli_reset_pointer_function(void) {}

extern "C" {

int pruliResetPointer(svgml* view) {
  static constexpr char kFunction[] = "pruliResetPointer";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  event_context* events = static_cast<event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  // The gesture of every view ends, then the long-tap detection.
  int result = reset_event_pointer(view);
  events->pointer_pressed = 0;
  events->tap_count = 0;
  events->double_tap_deadline = 0;
  reset_longtap_detection(events);
  return result;
}

}  // extern "C"
