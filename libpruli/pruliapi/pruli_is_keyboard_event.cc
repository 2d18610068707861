// pruliIsKeyboardEvent: whether a public event is in that class.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_is_keyboard_event_function(void) {}

extern "C" {

int pruliIsKeyboardEvent(svgml* view, int32_t event) {
  pruliapi::Enter(view, "pruliIsKeyboardEvent");
  if (event == PRULI_EVENT_UNDEFINED) return 0;
  uint32_t engine = map_pruli_event_to_xml_event(event);
  return engine >= 2 && engine <= 4 ? 1 : 0;
}

}  // extern "C"
