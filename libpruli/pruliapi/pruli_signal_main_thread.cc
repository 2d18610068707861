// pruliSignalMainThread: asks the host to run the engine's main loop with a value.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_signal_main_thread_function(void) {}

extern "C" {

int pruliSignalMainThread(svgml* view, int signal) {
  static constexpr char kFunction[] = "pruliSignalMainThread";
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = glueSignalMainThread(view->ctx, signal);
  if (result != 0) return PRULI_API_FAIL(result, "Signal main thread failed", nullptr);
  return 0;
}

}  // extern "C"
