// pruliIsBubblingEvent: whether an event bubbles up the tree (no entry guard).
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_is_bubbling_event_function(void) {}

extern "C" {

int pruliIsBubblingEvent(svgml* view, int32_t event) {
  (void)view;
  if (event == PRULI_EVENT_UNDEFINED || event < 0 || event > 72) return 0;
  uint32_t engine = map_pruli_event_to_xml_event(event);
  return (engine >= 2 && engine <= 11) || (engine >= 14 && engine <= 16) || engine == 18 ||
                 engine == 19
             ? 1
             : 0;
}

}  // extern "C"
