// pruliGetParentView: the view this one was constructed through.
#include "pruliapi/frame.h"

extern "C" void pruli_get_parent_view_function(void) {}

extern "C" {

svgml* pruliGetParentView(svgml* view) {
  static constexpr char kFunction[] = "pruliGetParentView";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  return view->definition;
}

}  // extern "C"
