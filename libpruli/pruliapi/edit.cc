// Tree editing of the API: copies of elements inserted under a parent.
#include "pruliapi/edit.h"

#include "pruliapi/frame.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_handles.h"

// Copies an element, which may live in another view, under a parent of this one. Both handles are
// checked first, the element in the view that owns it, and the reference then decides between
// appending and inserting before.
extern "C" void edit_function(void) {}

namespace pruliapi {

uint32_t InsertCopy(svgml* view, uint32_t parent, uint32_t reference, uint32_t element,
                    const char* function) {
  // PRULI_API_FAIL reads a local named kFunction, so the alias makes reports name the public
  // function that called.
  const char* kFunction = function;
  if (parent <= PRULI_RESERVED_ELEMENT || element <= PRULI_RESERVED_ELEMENT) {
    return PRULI_API_FAIL(kPruliInvalid, kElementSpecialOrNull, nullptr), 0u;
  }
  if (Resolve(view, parent, nullptr) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr), 0u;
  svgml* source = get_xml_elem_svgml(view, element);
  if (source == nullptr || Resolve(source, element, nullptr) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr), 0u;
  }
  bool append = reference == PRULI_NULL_ELEMENT;
  uint32_t copy =
      append ? insert_xml_elem_after_by_user(view, 0, parent, nullptr, source, element)
             : insert_xml_elem_before_by_user(view, reference, parent, nullptr, source, element);
  if (copy == 0) {
    const char* message = append ? "Failed to append child element" : "Failed to insert element";
    // Called directly because this report names two subjects, the element and the parent.
    return fatal_error(__FILE__, __LINE__, message, get_xml_elem_id(source, element),
                       get_xml_elem_id(view, parent), kPruliInvalid),
           0u;
  }
  return copy;
}

}  // namespace pruliapi
