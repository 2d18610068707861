// pruliReleaseKeyboard: ends the keyboard capture of an element.
#include "event/event_context.h"
#include "glue/glue_context.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_release_keyboard_function(void) {}

extern "C" {

int pruliReleaseKeyboard(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliReleaseKeyboard";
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
  // The first capture of the view and element; the turn moves down when
  // it lay below it.
  for (int32_t i = 0; i < events->key_capture_depth; i++) {
    event_key_capture& capture = events->key_captures[i];
    bool same =
        capture.view == view &&
        (offset == SVGML_NO_OFFSET ? capture.element == 0
                                   : pruliapi::Resolve(view, capture.element, nullptr) != nullptr &&
                                         get_xml_elem_offset(view, capture.element) == offset);
    if (!same) continue;
    if (capture.element != 0) delete_xml_elem_handle(view, capture.element);
    for (int32_t k = i; k + 1 < events->key_capture_depth; k++)
      events->key_captures[k] = events->key_captures[k + 1];
    events->key_captures[--events->key_capture_depth] = event_key_capture{};
    if (i < events->key_capture_level) events->key_capture_level--;
    return 0;
  }
  return PRULI_API_FAIL(kPruliInvalid, "Keyboard not captured", nullptr);
}

}  // extern "C"
