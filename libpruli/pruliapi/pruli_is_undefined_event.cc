// pruliIsUndefinedEvent: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_is_undefined_event_function(void) {}

extern "C" {

int pruliIsUndefinedEvent(svgml* view, int32_t event) {
  (void)view;
  return event == PRULI_EVENT_UNDEFINED ? 1 : 0;
}

}  // extern "C"
