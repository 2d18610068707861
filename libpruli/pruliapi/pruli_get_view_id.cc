// pruliGetViewId: the id of the view's top element.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_names.h"

// Reads the name id of the element at the view's first offset and resolves it to text through the
// view.
extern "C" void pruli_get_view_id_function(void) {}

extern "C" {

const char* pruliGetViewId(svgml* view) {
  static constexpr char kFunction[] = "pruliGetViewId";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  // A view without elements returns null with no report, while an invalid view or element returns
  // null with one.
  if (view->first_offset >= view->end_offset) return nullptr;
  const svgelement* top = get_svgml_elem_pointer(view, view->first_offset);
  if (top == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), nullptr;
  return get_svgml_name(view, pruliapi::IdOf(top));
}

}  // extern "C"
