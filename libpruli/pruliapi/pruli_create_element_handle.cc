// pruliCreateElementHandle: a new persistent handle to an element.
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_create_element_handle_function(void) {}

extern "C" {

uint32_t pruliCreateElementHandle(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliCreateElementHandle";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::IsSpecial(element)) return element;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0u;
  uint32_t offset;
  if (pruliapi::Resolve(view, element, &offset) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
  }
  uint32_t handle = create_persistent_xml_elem_handle_by_user(view, offset);
  if (handle == 0)
    return PRULI_API_FAIL(kPruliNoMemory, "Failed to create element handle", nullptr), 0u;
  return handle;
}

}  // extern "C"
