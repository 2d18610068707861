// pruliHasPointerCapture: whether an element holds a pointer capture.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

// Resolves the element, then searches the event context's active pointer captures for one on the
// same element of this view.
extern "C" void pruli_has_pointer_capture_function(void) {}

extern "C" {

int pruliHasPointerCapture(svgml* view, uint32_t element) {
  pruliapi::Enter(view, "pruliHasPointerCapture");
  uint32_t offset;
  if (!pruliapi::HasElements(view) || element <= PRULI_RESERVED_ELEMENT ||
      pruliapi::Resolve(view, element, &offset) == nullptr)
    return 0;
  const event_context* events = static_cast<const event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return 0;
  for (int32_t i = 0; i < events->pointer_capture_depth; i++) {
    const event_pointer_capture& capture = events->pointer_captures[i];
    // Captures store handles, and two handles may name one element, so offsets are compared. An
    // offset has meaning only within its own view, hence the view test first.
    if (capture.view == view && pruliapi::Resolve(view, capture.element, nullptr) != nullptr &&
        get_xml_elem_offset(view, capture.element) == offset)
      return 1;
  }
  return 0;
}

}  // extern "C"
