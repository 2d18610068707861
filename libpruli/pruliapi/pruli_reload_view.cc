// pruliReloadView: the system event "reload" to the view's top element.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"
#include "pruliapi/views.h"

extern "C" void pruli_reload_view_function(void) {}

extern "C" {

int pruliReloadView(svgml* view) {
  static constexpr char kFunction[] = "pruliReloadView";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = pruliapi::SendToTop(view, pruliapi::kViewReload);
  if (result != 0) {
    return PRULI_API_FAIL(
        result, "Reloading of the view failed",
        view->first_offset < view->end_offset ? pruliapi::IdAt(view, view->first_offset) : nullptr);
  }
  return 0;
}

}  // extern "C"
