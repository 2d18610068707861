// pruliIsSystemEvent: whether a public event is in that class.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_is_system_event_function(void) {}

extern "C" {

int pruliIsSystemEvent(svgml* view, int32_t event) {
  pruliapi::Enter(view, "pruliIsSystemEvent");
  if (event == PRULI_EVENT_UNDEFINED) return 0;
  uint32_t engine = map_pruli_event_to_xml_event(event);
  return engine >= 17 && engine <= 45 ? 1 : 0;
}

}  // extern "C"
