// pruliGetEventValue: the public number of a named event.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_get_event_value_function(void) {}

extern "C" {

int32_t pruliGetEventValue(svgml* view, const char* name) {
  pruliapi::Enter(view, "pruliGetEventValue");
  if (name == nullptr) return PRULI_UNDEFINED;
  int32_t engine = get_event_value(view, name);
  if (engine == INT32_MIN || engine < 0) return PRULI_UNDEFINED;
  // Engine events without a public number (such as "setposition") give 0.
  if (engine == 55 || engine == 56) return 0;
  return map_xml_event_to_pruli_event(engine);
}

}  // extern "C"
