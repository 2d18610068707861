// pruliGetNextView: the next view towards the top (no entry guard).
#include "pruliapi/frame.h"

extern "C" void pruli_get_next_view_function(void) {}

extern "C" {

svgml* pruliGetNextView(svgml* view) {
  static constexpr char kFunction[] = "pruliGetNextView";
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  return view->next;
}

}  // extern "C"
