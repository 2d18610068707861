// pruliIsRestarting: 1 while the engine restarts.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

// Reads the restarting flag from the view's context, after the view is validated because its ctx
// is used; an invalid view also gives 0.
extern "C" void pruli_is_restarting_function(void) {}

extern "C" {

int pruliIsRestarting(svgml* view) {
  static constexpr char kFunction[] = "pruliIsRestarting";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  return glueIsEnabled(view->ctx, kGlueFeatureRestarting) != 0 ? 1 : 0;
}

}  // extern "C"
