// pruliSetWidgetForward: queues "forward" to a widget.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_forward_function(void) {}

extern "C" {

int pruliSetWidgetForward(svgml* view, uint32_t element, int flag) {
  static constexpr char kFunction[] = "pruliSetWidgetForward";
  if (flag < 0 || flag > 1) return PRULI_API_FAIL(kPruliInvalid, "Invalid flag", nullptr);
  pruliapi::Enter(view, kFunction);
  uint32_t target = pruliapi::WidgetOffset(view, element, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  // Queued: the widget moves when the event loop delivers it.
  int result =
      post_event_handler(view, kEventView, target, EVENT_TIME_NOW, pruliapi::kRequestForward,
                         PRULI_UNDEFINED, PRULI_UNDEFINED, flag);
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to post the event", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
