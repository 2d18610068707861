// pruliRemoveChildElement: removes a descendant with its subtree.
#include "pruliapi/frame.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_remove_child_element_function(void) {}

extern "C" {

int pruliRemoveChildElement(svgml* view, uint32_t parent, uint32_t child) {
  static constexpr char kFunction[] = "pruliRemoveChildElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if ((view->view_flags & SVGML_VIEW_PRELOADING) == 0) {
    return PRULI_API_FAIL(kPruliInvalid, "View not in preload state", nullptr);
  }
  if (pruliapi::IsSpecial(parent) || pruliapi::IsSpecial(child)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  }
  if (pruliElementContains(view, parent, child) == 0) {
    return PRULI_API_FAIL(kPruliInvalid, "Child element not found", nullptr);
  }
  int result = delete_xml_elem(view, child);
  if (result != 0) {
    return PRULI_API_FAIL(result, "Failed to remove child", get_xml_elem_id(view, child));
  }
  return 0;
}

}  // extern "C"
