// pruliGetTestTime: the test time in seconds (0 when unset).
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_test_time_function(void) {}

extern "C" {

int64_t pruliGetTestTime(svgml* view) {
  static constexpr char kFunction[] = "pruliGetTestTime";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  return glueGetTestTime(view->ctx);
}

}  // extern "C"
