// pruliSetWidgetText: "settext" to a widget, or to its child by id.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_text_function(void) {}

extern "C" {

int pruliSetWidgetText(svgml* view, uint32_t widget, const char* child, const char* ns,
                       const char* text) {
  static constexpr char kFunction[] = "pruliSetWidgetText";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, widget, true, kFunction) == SVGML_NO_OFFSET)
    return kPruliInvalid;
  if (text == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Text must not be null", nullptr);
  uint32_t target = pruliapi::ChildOffset(view, widget, child, ns);
  if (target == SVGML_NO_OFFSET) {
    return PRULI_API_FAIL(kPruliInvalid, "Text element not found", child != nullptr ? child : ns);
  }
  int result;
  if (child != nullptr && pruliapi::IsTextKind(view, target)) {
    // Plain text elements take the text as their text buffer.
    uint32_t element = pruliapi::TemporaryHandle(view, target);
    result = pruliSetElementAttributeValue(view, element, "text-buffer", text);
    pruliapi::Drop(view, element);
  } else {
    result = pruliapi::Request(view, target, pruliapi::kRequestSetText, pruli_strlen(text),
                               PRULI_UNDEFINED, reinterpret_cast<intptr_t>(text));
  }
  if (result != 0) {
    return PRULI_API_FAIL(result, "Failed to set text",
                          child != nullptr ? child : pruliapi::IdAt(view, target));
  }
  return 0;
}

}  // extern "C"
