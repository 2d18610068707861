// pruliGetNextSiblingElement: the next element with the same parent.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_get_next_sibling_element_function(void) {}

extern "C" {

uint32_t pruliGetNextSiblingElement(svgml* view, uint32_t element, const char* ns) {
  static constexpr char kFunction[] = "pruliGetNextSiblingElement";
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
    range = {view->first_offset, view->end_offset, SVGML_NO_OFFSET};
  } else {
    const svgelement* container = get_svgml_elem(view, parent, 0);
    if (container == nullptr)
      return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
    range = {parent + container->own_size, parent + container->subtree_size, parent};
  }
  pruliapi::Filter filter = pruliapi::MakeFilter(view, ns, record);
  bool broken = false;
  // Siblings follow the element's subtree.
  for (uint32_t at =
           pruliapi::WalkFrom(view, offset + record->subtree_size, range, filter, false, &broken);
       at != SVGML_NO_OFFSET;) {
    const svgelement* next = get_svgml_elem(view, at, 0);
    if (next->parent == parent) return pruliapi::TemporaryHandle(view, at);
    at = pruliapi::WalkNext(view, at, next, range, filter, false, &broken);
  }
  return 0;
}

}  // extern "C"
