// pruliGetEventName: a public event's name.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

// Translates a public event number to the engine's and looks its name up.
extern "C" void pruli_get_event_name_function(void) {}

extern "C" {

const char* pruliGetEventName(svgml* view, int32_t event) {
  pruliapi::Enter(view, "pruliGetEventName");
  if (event == PRULI_EVENT_UNDEFINED) return nullptr;
  uint32_t engine = map_pruli_event_to_xml_event(event);
  // The mapping's 0 means no match unless the event itself is 0.
  if (engine == 0 && event != 0) return nullptr;
  return get_event_name(view, static_cast<int32_t>(engine));
}

}  // extern "C"
