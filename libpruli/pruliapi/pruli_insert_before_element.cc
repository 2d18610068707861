// pruliInsertBeforeElement: a copy of an element before a reference.
#include "pruliapi/edit.h"
#include "pruliapi/frame.h"

// Checks the view's state and the reference, then leaves the copying to InsertCopy, whose result
// is returned unchanged.
extern "C" void pruli_insert_before_element_function(void) {}

extern "C" {

uint32_t pruliInsertBeforeElement(svgml* view, uint32_t parent, uint32_t reference,
                                  uint32_t element) {
  static constexpr char kFunction[] = "pruliInsertBeforeElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  // Insertion is accepted only while the preloading flag is set; otherwise the call returns 0.
  if ((view->view_flags & SVGML_VIEW_PRELOADING) == 0) {
    return PRULI_API_FAIL(kPruliInvalid, "View must be preloading", nullptr), 0u;
  }

  // Parent and element go on to InsertCopy as given.
  if (pruliapi::IsSpecial(reference))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  return pruliapi::InsertCopy(view, parent, reference, element, kFunction);
}

}  // extern "C"
