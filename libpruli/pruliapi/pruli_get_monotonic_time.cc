// pruliGetMonotonicTime: the engine's monotonic time in ms (its debug time while one is set).
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_monotonic_time_function(void) {}

extern "C" {

int64_t pruliGetMonotonicTime(svgml* view) {
  static constexpr char kFunction[] = "pruliGetMonotonicTime";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  const int64_t debug = glueGetDebugTime(view->ctx);
  return debug > 0 ? debug : glueMonotonicTime(view->ctx);
}

}  // extern "C"
