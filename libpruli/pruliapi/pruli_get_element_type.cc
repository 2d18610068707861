// pruliGetElementType: widget instance (257), other element (1) or a
// pseudo-element's own type.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"

// Sorts an element into system, application, widget or plain element. The first two are known from
// the handle alone; the others depend on the record, where a container kind with a nonzero widget
// reference counts as a widget. Failures are reported and give 0.
extern "C" void pruli_get_element_type_function(void) {}

namespace {

// Names the kinds whose records are searched for a widget reference. A kind that is not listed is
// a plain element, whatever its bytes hold.
bool IsContainerKind(uint32_t type) {
  switch (type) {
    case SVGML_TYPE_SVG:
    case SVGML_TYPE_SYMBOL:
    case SVGML_TYPE_USE:
    case SVGML_TYPE_CANVAS:
    case SVGML_TYPE_SECTION:
    case SVGML_TYPE_MASK:
    case SVGML_TYPE_WIDGET:
    case SVGML_TYPE_USEMASK:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

int pruliGetElementType(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetElementType";
  pruliapi::Enter(view, kFunction);
  if (element == PRULI_SYSTEM_ELEMENT) return PRULI_ELEMENT_TYPE_SYSTEM;
  if (element == PRULI_APPLICATION_ELEMENT) return PRULI_ELEMENT_TYPE_APPLICATION;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0;
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  if (record == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0;
  // The reference takes two bytes, so the record must reach two bytes past its offset before the
  // copy may run. With an offset of 40, a size of 41 would fail and 42 would pass.
  if (IsContainerKind(record->type & SVGML_ELEM_TYPE_MASK) &&
      record->own_size >= kSvgmlWidgetNameOffset + 2) {
    uint16_t reference;
    __builtin_memcpy(&reference, reinterpret_cast<const uint8_t*>(record) + kSvgmlWidgetNameOffset,
                     sizeof(reference));
    // Zero means that no widget is referenced, so such a container falls through to plain element.
    if (reference != 0) return PRULI_ELEMENT_TYPE_WIDGET;
  }
  return PRULI_ELEMENT_TYPE_ELEMENT;
}

}  // extern "C"
