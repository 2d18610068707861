// pruliIsChangeEvent: "change" and "setsize".
#include "pruliapi/frame.h"

extern "C" void pruli_is_change_event_function(void) {}

extern "C" {

int pruliIsChangeEvent(svgml* view, int32_t event) {
  pruliapi::Enter(view, "pruliIsChangeEvent");
  return event == 33 || event == 57 ? 1 : 0;
}

}  // extern "C"
