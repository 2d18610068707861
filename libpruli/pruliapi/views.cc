// What the view functions share.
#include "pruliapi/views.h"

#include "event/event_context.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

namespace pruliapi {

int SendToTop(svgml* view, uint32_t event) {
  // Without elements first_offset names no element, so the handler is not called.
  if (view->first_offset >= view->end_offset) return kPruliInvalid;
  return call_event_handler(view, kEventSystem, view->first_offset, EVENT_TIME_NOW, event,
                            PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
}

int SignalRedisplay(svgml* view, const char* function) {
  const int result = glueSignalMainThread(view->ctx, kSignalRedisplay);
  // The caller passes its own name as function, so that the report points to the API call and not
  // to this shared helper.
  if (result != 0) {
    return Fail(__FILE__, __LINE__, result, "Signal main thread failed", nullptr, function);
  }
  return 0;
}

}  // namespace pruliapi
