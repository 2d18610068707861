// pruliGetTime: the engine time in ms (the test time x 1000 while one is set).
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_time_function(void) {}

extern "C" {

int64_t pruliGetTime(svgml* view) {
  static constexpr char kFunction[] = "pruliGetTime";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  return glueGetTime(view->ctx);
}

}  // extern "C"
