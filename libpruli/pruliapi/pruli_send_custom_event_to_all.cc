// pruliSendCustomEventToAll: a custom event to the top element of every
// loaded view, from the topmost view down.
#include "event/event_context.h"
#include "event/event_loop.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_send_custom_event_to_all_function(void) {}

extern "C" {

int pruliSendCustomEventToAll(svgml* view, int32_t event, int animate) {
  static constexpr char kFunction[] = "pruliSendCustomEventToAll";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (event < kMarkupCustomFirst || event > kMarkupCustomLast)
    return PRULI_API_FAIL(kPruliInvalid, "Invalid custom event", nullptr);
  for (svgml* at = event_top_view(view->ctx); at != nullptr;) {
    svgml* below = at->prev;  // a handler may close the view it runs in
    const bool active = (at->state_flags & SVGML_STATE_LOADED) != 0 &&
                        (at->view_flags & (SVGML_VIEW_FINISHING | SVGML_VIEW_DELETED)) == 0;
    if (active && pruliapi::HasElements(at)) {
      call_event_handler(at, kEventSystem, kEventSystem, EVENT_TIME_NOW,
                         static_cast<uint32_t>(event), PRULI_UNDEFINED,
                         pruliapi::AnimationMode(animate), PRULI_UNDEFINED);
    }
    at = below;
  }
  return 0;
}

}  // extern "C"
