// pruliAppendChildElement: a copy of an element as a parent's last child.
#include "pruliapi/edit.h"
#include "pruliapi/frame.h"

// Checks that the view has its elements and is still preloading, then leaves handle checks and
// copying to InsertCopy. The null reference passed there selects the place after the last child.
extern "C" void pruli_append_child_element_function(void) {}

extern "C" {

uint32_t pruliAppendChildElement(svgml* view, uint32_t parent, uint32_t child) {
  static constexpr char kFunction[] = "pruliAppendChildElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if ((view->view_flags & SVGML_VIEW_PRELOADING) == 0) {
    return PRULI_API_FAIL(kPruliInvalid, "View not in preload state", nullptr), 0u;
  }

  return pruliapi::InsertCopy(view, parent, PRULI_NULL_ELEMENT, child, kFunction);
}

}  // extern "C"
