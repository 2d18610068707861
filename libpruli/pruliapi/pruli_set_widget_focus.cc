// pruliSetWidgetFocus: gives the keyboard focus to the first focusable
// element of a subtree, or clears it.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_lookup.h"

extern "C" void pruli_set_widget_focus_function(void) {}

extern "C" {

int pruliSetWidgetFocus(svgml* view, uint32_t element, int focus, int animate) {
  static constexpr char kFunction[] = "pruliSetWidgetFocus";
  if (focus < 0 || focus > 1 || animate < 0 || animate > 1)
    return PRULI_API_FAIL(kPruliInvalid, "Invalid flag", nullptr);
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (element == static_cast<uint32_t>(PRULI_UNDEFINED) && focus == 0)
    return set_focus_elem(view, SVGML_NO_OFFSET, 0, animate, PRULI_UNDEFINED, PRULI_UNDEFINED,
                          PRULI_UNDEFINED);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  uint32_t offset;
  const svgelement* record = pruliapi::Resolve(view, element, &offset);
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  // The element itself, then its subtree in document order.
  pruliapi::Range range{offset, offset + record->subtree_size, SVGML_NO_OFFSET};
  pruliapi::Filter any;
  any.any = true;
  bool broken = false;
  for (uint32_t at = pruliapi::WalkFrom(view, offset, range, any, false, &broken);
       at != SVGML_NO_OFFSET;) {
    if (get_focusable(view, at) == kFocusableTrue)
      return set_focus_elem(view, at, focus, animate, PRULI_UNDEFINED, PRULI_UNDEFINED,
                            PRULI_UNDEFINED);
    at = pruliapi::WalkNext(view, at, get_svgml_elem(view, at, 0), range, any, false, &broken);
  }
  // Nothing in the subtree takes the focus.
  return kPruliInvalid;
}

}  // extern "C"
