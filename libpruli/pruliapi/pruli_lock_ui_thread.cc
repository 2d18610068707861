// pruliLockUiThread: takes the engine lock for API calls from another thread; refused inside event
// processing.
#include "event/event_context.h"
#include "pruliapi/frame.h"

extern "C" void pruli_lock_ui_thread_function(void) {}

extern "C" {

int pruliLockUiThread(svgml* view) {
  static constexpr char kFunction[] = "pruliLockUiThread";
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = lock_ui_thread(view->ctx);
  if (result != 0) return PRULI_API_FAIL(result, "Cannot lock the UI thread", nullptr);
  return 0;
}

}  // extern "C"
