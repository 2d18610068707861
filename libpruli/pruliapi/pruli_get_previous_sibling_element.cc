// pruliGetPreviousSiblingElement: the last element with the same parent that
// precedes the element.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_get_previous_sibling_element_function(void) {}

extern "C" {

uint32_t pruliGetPreviousSiblingElement(svgml* view, uint32_t element, const char* ns) {
  static constexpr char kFunction[] = "pruliGetPreviousSiblingElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0u;
  if (pruliapi::IsSpecial(element))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  uint32_t offset;
  const svgelement* record = pruliapi::Resolve(view, element, &offset);
  if (record == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
  uint32_t parent = record->parent;
  pruliapi::Range range;
  if (parent == SVGML_NO_OFFSET) {
    range = {view->first_offset, offset, SVGML_NO_OFFSET};
  } else {
    const svgelement* container = get_svgml_elem(view, parent, 0);
    if (container == nullptr)
      return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
    range = {parent + container->own_size, offset, parent};
  }
  pruliapi::Filter filter = pruliapi::MakeFilter(view, ns, record);
  bool broken = false;
  uint32_t last = SVGML_NO_OFFSET;
  // Only the part of the parent's subtree before the element is walked.
  for (uint32_t at = pruliapi::WalkFrom(view, range.begin, range, filter, false, &broken);
       at != SVGML_NO_OFFSET;) {
    const svgelement* sibling = get_svgml_elem(view, at, 0);
    if (sibling->parent == parent) last = at;
    at = pruliapi::WalkNext(view, at, sibling, range, filter, false, &broken);
  }
  return last != SVGML_NO_OFFSET ? pruliapi::TemporaryHandle(view, last) : 0u;
}

}  // extern "C"
