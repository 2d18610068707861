// pruliThreadSleep: sleeps the calling thread for a duration in ms.
#include "pruliapi/frame.h"
#include "thread/thread.h"

extern "C" void pruli_thread_sleep_function(void) {}

extern "C" {

int pruliThreadSleep(svgml* view, int duration) {
  static constexpr char kFunction[] = "pruliThreadSleep";
  if (view != nullptr && view->ctx == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  return thread_sleep(duration > 0 ? duration : 0);
}

}  // extern "C"
