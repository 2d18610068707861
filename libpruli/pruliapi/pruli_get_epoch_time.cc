// pruliGetEpochTime: the system time in ms since the epoch.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_epoch_time_function(void) {}

extern "C" {

int64_t pruliGetEpochTime(svgml* view) {
  static constexpr char kFunction[] = "pruliGetEpochTime";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  return glueEpochTime(view->ctx);
}

}  // extern "C"
