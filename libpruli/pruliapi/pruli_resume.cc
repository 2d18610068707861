// pruliResume: the system event "resume" to the view's top element.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_resume_function(void) {}

extern "C" {

int pruliResume(svgml* view) {
  static constexpr char kFunction[] = "pruliResume";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  return pruliapi::SendToTop(view, pruliapi::kViewResume);
}

}  // extern "C"
