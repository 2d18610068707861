// pruliResetKeyEvent: forgets the key being pressed for the key events.
#include "event/event_context.h"
#include "pruliapi/frame.h"

extern "C" void pruli_reset_key_event_function(void) {}

extern "C" {

int pruliResetKeyEvent(svgml* view, int32_t event) {
  static constexpr char kFunction[] = "pruliResetKeyEvent";
  pruliapi::Enter(view, kFunction);
  // Public "keydown", "keyup" and "keypress".
  if (event < 26 || event > 28) return 0;
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  event_context* events = static_cast<event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  events->key_consumed = 0;
  events->key_down_time = 0;
  events->long_press_key = 0;
  events->long_press_state = 0;
  events->held_key = 0;
  events->key_scratch = 0;
  return 0;
}

}  // extern "C"
