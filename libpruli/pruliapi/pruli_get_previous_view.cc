// pruliGetPreviousView: the previous view towards the bottom (no entry guard).
#include "pruliapi/frame.h"

extern "C" void pruli_get_previous_view_function(void) {}

extern "C" {

svgml* pruliGetPreviousView(svgml* view) {
  static constexpr char kFunction[] = "pruliGetPreviousView";
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  return view->prev;
}

}  // extern "C"
