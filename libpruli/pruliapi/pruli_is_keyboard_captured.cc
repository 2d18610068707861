// pruliIsKeyboardCaptured: whether an element holds the keyboard.
#include "event/event_context.h"
#include "glue/glue_context.h"
#include "pruliapi/frame.h"

// Reads the capture depth of the view's event context; which view made the capture isn't looked
// at, and an invalid view gives 0.
extern "C" void pruli_is_keyboard_captured_function(void) {}

extern "C" {

int pruliIsKeyboardCaptured(svgml* view) {
  pruliapi::Enter(view, "pruliIsKeyboardCaptured");
  if (!pruliapi::IsValidView(view)) return 0;
  const event_context* events = static_cast<const event_context*>(glueGetEventContext(view->ctx));
  return events != nullptr && events->key_capture_depth > 0 ? 1 : 0;
}

}  // extern "C"
