// pruliSetTestTime: the engine's test time in seconds.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_test_time_function(void) {}

extern "C" {

int pruliSetTestTime(svgml* view, int64_t seconds) {
  static constexpr char kFunction[] = "pruliSetTestTime";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), kPruliInvalid;
  const int result = glueSetTestTime(view->ctx, seconds);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set the test time", nullptr);
  return 0;
}

}  // extern "C"
