// pruliResetView: asks for the view's reset, then signals redisplay.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_reset_view_function(void) {}

extern "C" {

int pruliResetView(svgml* view) {
  static constexpr char kFunction[] = "pruliResetView";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = reset_svgml_view(view);
  if (result != 0) return PRULI_API_FAIL(result, "Resetting of the view failed", nullptr);
  return pruliapi::SignalRedisplay(view, kFunction);
}

}  // extern "C"
