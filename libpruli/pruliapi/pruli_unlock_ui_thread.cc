// pruliUnlockUiThread: gives the engine lock of pruliLockUiThread back.
#include "event/event_context.h"
#include "pruliapi/frame.h"

extern "C" void pruli_unlock_ui_thread_function(void) {}

extern "C" {

int pruliUnlockUiThread(svgml* view) {
  static constexpr char kFunction[] = "pruliUnlockUiThread";
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = unlock_ui_thread(view->ctx);
  if (result != 0) return PRULI_API_FAIL(result, "Cannot unlock the UI thread", nullptr);
  return 0;
}

}  // extern "C"
