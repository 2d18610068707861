// pruliReleasePointer: removes an element's pointer capture.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_release_pointer_function(void) {}

extern "C" {

int pruliReleasePointer(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliReleasePointer";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  uint32_t offset;
  if (pruliapi::Resolve(view, element, &offset) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  event_context* events = static_cast<event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  for (int32_t i = 0; i < events->pointer_capture_depth; i++) {
    event_pointer_capture& capture = events->pointer_captures[i];
    if (capture.view != view || pruliapi::Resolve(view, capture.element, nullptr) == nullptr ||
        get_xml_elem_offset(view, capture.element) != offset)
      continue;
    delete_xml_elem_handle(view, capture.element);
    for (int32_t k = i; k + 1 < events->pointer_capture_depth; k++)
      events->pointer_captures[k] = events->pointer_captures[k + 1];
    events->pointer_captures[--events->pointer_capture_depth] = event_pointer_capture{};
    if (i < events->pointer_capture_level) events->pointer_capture_level--;
    return 0;
  }
  // Nothing captured for the element: nothing to release.
  return 0;
}

}  // extern "C"
