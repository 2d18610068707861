// pruliIsUndefinedKeycode: the undefined value test (no entry guard; the view is ignored).
#include "pruliapi/frame.h"

extern "C" void pruli_is_undefined_keycode_function(void) {}

extern "C" {

int pruliIsUndefinedKeycode(svgml* view, int32_t key) {
  (void)view;
  return (static_cast<uint32_t>(key) & 0xFFFFu) == 0x8000u ? 1 : 0;
}

}  // extern "C"
