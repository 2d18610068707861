// pruliGetTopmostElement: the view's top element.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Makes a handle for the element at the view's first offset.
extern "C" void pruli_get_topmost_element_function(void) {}

extern "C" {

uint32_t pruliGetTopmostElement(svgml* view) {
  static constexpr char kFunction[] = "pruliGetTopmostElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  // Equal offsets mean a view without elements: the answer is 0, with no error reported, unlike an
  // invalid view.
  if (view->first_offset >= view->end_offset) return 0;
  return pruliapi::TemporaryHandle(view, view->first_offset);
}

}  // extern "C"
