// pruliIsActivateEvent: click, activate, or Enter or Space pressed.
#include "pruliapi/frame.h"

// Click and activate count whatever the key, but a keypress needs Enter or Space: event 28 with
// key 13 gives 1, with key 65 it gives 0.
extern "C" void pruli_is_activate_event_function(void) {}

extern "C" {

int pruliIsActivateEvent(svgml* view, int32_t event, int32_t key) {
  static constexpr int32_t kClick = 19;
  static constexpr int32_t kActivate = 45;
  static constexpr int32_t kKeypress = 28;
  static constexpr int32_t kEnter = 13;
  static constexpr int32_t kSpace = 32;
  pruliapi::Enter(view, "pruliIsActivateEvent");
  if (event == kClick || event == kActivate) return 1;
  return event == kKeypress && (key == kEnter || key == kSpace) ? 1 : 0;
}

}  // extern "C"
