// pruliGetKeycodeValue: the key code of a key name (0x8000 when unknown).
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_get_keycode_value_function(void) {}

extern "C" {

int32_t pruliGetKeycodeValue(svgml* view, const char* name) {
  (void)view;
  if (name == nullptr) return 0x8000;
  return static_cast<int32_t>(get_keycode_value(name) & 0xFFFFu);
}

}  // extern "C"
