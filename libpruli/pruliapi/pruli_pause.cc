// pruliPause: the system event "pause" to the view's top element.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_pause_function(void) {}

extern "C" {

int pruliPause(svgml* view) {
  static constexpr char kFunction[] = "pruliPause";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  return pruliapi::SendToTop(view, pruliapi::kViewPause);
}

}  // extern "C"
