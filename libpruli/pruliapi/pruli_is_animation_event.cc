// pruliIsAnimationEvent: whether a public event is in that class.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_is_animation_event_function(void) {}

extern "C" {

int pruliIsAnimationEvent(svgml* view, int32_t event) {
  pruliapi::Enter(view, "pruliIsAnimationEvent");
  if (event == PRULI_EVENT_UNDEFINED) return 0;
  uint32_t engine = map_pruli_event_to_xml_event(event);
  return engine >= 46 && engine <= 48 ? 1 : 0;
}

}  // extern "C"
