// pruliGetStateValue: the public widget state of a state name.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_get_state_value_function(void) {}

extern "C" {

int32_t pruliGetStateValue(svgml* view, const char* name) {
  (void)view;
  int32_t engine = get_state_value(name);
  if (engine >= 20 && engine <= 27) return engine - 18;
  if (engine == 30) return 99;
  return engine >= 100 ? engine : 0;
}

}  // extern "C"
