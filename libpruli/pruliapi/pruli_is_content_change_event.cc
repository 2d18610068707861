// pruliIsContentChangeEvent: a "change" event whose flags carry that change.
#include "pruliapi/frame.h"

extern "C" void pruli_is_content_change_event_function(void) {}

extern "C" {

int pruliIsContentChangeEvent(svgml* view, int32_t event, uint32_t flags) {
  static constexpr int32_t kChange = 33;
  pruliapi::Enter(view, "pruliIsContentChangeEvent");
  return event == kChange && (flags & 0x4u) != 0 ? 1 : 0;
}

}  // extern "C"
