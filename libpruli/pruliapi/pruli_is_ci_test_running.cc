// pruliIsCiTestRunning: 1 while the engine runs under an automated test.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_is_ci_test_running_function(void) {}

extern "C" {

int pruliIsCiTestRunning(svgml* view) {
  static constexpr char kFunction[] = "pruliIsCiTestRunning";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  return glueIsEnabled(view->ctx, kGlueFeatureCiTest) != 0 ? 1 : 0;
}

}  // extern "C"
