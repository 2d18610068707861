// pruliDeleteElementHandle: frees a handle through the view that owns it.
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_delete_element_handle_function(void) {}

extern "C" {

int pruliDeleteElementHandle(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliDeleteElementHandle";
  pruliapi::Enter(view, kFunction);
  if (element <= PRULI_APPLICATION_ELEMENT) return 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  svgml* owner = get_xml_elem_svgml(view, element);
  if (owner == nullptr || delete_xml_elem_handle(owner, element) != 0) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  }
  return 0;
}

}  // extern "C"
