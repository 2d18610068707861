// pruliCloseView: closes an opened view.
#include "pruliapi/frame.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_close_view_function(void) {}

extern "C" {

int pruliCloseView(svgml* view) {
  static constexpr char kFunction[] = "pruliCloseView";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = close_svgml_view(view);
  if (result != 0) return PRULI_API_FAIL(result, "Closing of the view failed", nullptr);
  return 0;
}

}  // extern "C"
