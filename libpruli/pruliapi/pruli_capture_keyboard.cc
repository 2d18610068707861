// pruliCaptureKeyboard: keyboard events captured for an element.
#include "event/event_context.h"
#include "glue/glue_context.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_capture_keyboard_function(void) {}

extern "C" {

int pruliCaptureKeyboard(svgml* view, uint32_t element, int mode, pruli_capture_callback callback) {
  static constexpr char kFunction[] = "pruliCaptureKeyboard";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (element == PRULI_SYSTEM_ELEMENT || element == PRULI_RESERVED_ELEMENT) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  }
  uint32_t offset = SVGML_NO_OFFSET;
  if (element != PRULI_APPLICATION_ELEMENT &&
      pruliapi::Resolve(view, element, &offset) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  }
  event_context* events = static_cast<event_context*>(glueGetEventContext(view->ctx));
  if (events == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No event loop", nullptr);
  (void)mode;
  if (callback == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Callback must not be null", nullptr);
  // An identical entry (same view, element and callback) or a full table is
  // refused, as for pointer captures.
  for (int32_t i = 0; i < events->key_capture_depth; i++) {
    const event_key_capture& capture = events->key_captures[i];
    const uint32_t at =
        capture.element != 0 ? get_xml_elem_offset(view, capture.element) : SVGML_NO_OFFSET;
    if (capture.view == view && capture.callback == callback && at == offset) {
      return PRULI_API_FAIL(kPruliInvalid, "Keyboard already captured", nullptr);
    }
  }
  if (events->key_capture_depth < 0 || events->key_capture_depth >= kEventCaptureCount) {
    return PRULI_API_FAIL(kPruliInvalid, "Too many keyboard captures", nullptr);
  }
  // APPLICATION captures for the view's root (element 0).
  uint32_t persistent = 0;
  if (offset != SVGML_NO_OFFSET) {
    persistent = create_persistent_xml_elem_handle_by_user(view, offset);
    if (persistent == 0)
      return PRULI_API_FAIL(kPruliNoMemory, "Failed to capture keyboard", nullptr);
  }
  events->key_captures[events->key_capture_depth++] =
      event_key_capture{view, persistent, nullptr, callback};
  return 0;
}

}  // extern "C"
