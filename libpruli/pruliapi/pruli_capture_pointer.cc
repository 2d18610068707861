// pruliCapturePointer: pointer events of the view go to an element's
// callback.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_capture_pointer_function(void) {}

extern "C" {

int pruliCapturePointer(svgml* view, uint32_t element, int mode, pruli_capture_callback callback) {
  static constexpr char kFunction[] = "pruliCapturePointer";
  pruliapi::Enter(view, kFunction);
  (void)mode;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  uint32_t offset;
  if (pruliapi::Resolve(view, element, &offset) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  if (callback == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Callback must not be null", nullptr);
  event_context* events = static_cast<event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  for (int32_t i = 0; i < events->pointer_capture_depth; i++) {
    const event_pointer_capture& capture = events->pointer_captures[i];
    if (capture.view == view && capture.callback == callback &&
        get_xml_elem_offset(view, capture.element) == offset) {
      return PRULI_API_FAIL(kPruliInvalid, "Pointer already captured", nullptr);
    }
  }
  if (events->pointer_capture_depth < 0 || events->pointer_capture_depth >= kEventCaptureCount)
    return PRULI_API_FAIL(kPruliInvalid, "Too many pointer captures", nullptr);
  uint32_t persistent = create_persistent_xml_elem_handle_by_user(view, offset);
  if (persistent == 0) return PRULI_API_FAIL(kPruliNoMemory, "Failed to capture pointer", nullptr);
  events->pointer_captures[events->pointer_capture_depth++] =
      event_pointer_capture{view, persistent, nullptr, callback, nullptr};
  return 0;
}

}  // extern "C"
