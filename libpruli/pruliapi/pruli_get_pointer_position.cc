// pruliGetPointerPosition: the last pointer position.
#include "event/event_context.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_pointer_position_function(void) {}

extern "C" {

int pruliGetPointerPosition(svgml* view, int32_t* out_x, int32_t* out_y) {
  static constexpr char kFunction[] = "pruliGetPointerPosition";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const event_context* events = static_cast<const event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  if (out_x != nullptr) *out_x = events->pointer_x;
  if (out_y != nullptr) *out_y = events->pointer_y;
  return 0;
}

}  // extern "C"
