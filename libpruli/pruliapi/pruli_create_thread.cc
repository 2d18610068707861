// pruliCreateThread: a detached engine thread (it starts without the UI lock).
#include "pruliapi/frame.h"
#include "thread/thread.h"

extern "C" void pruli_create_thread_function(void) {}

extern "C" {

int pruliCreateThread(svgml* view, glue_thread_entry function, void* argument) {
  static constexpr char kFunction[] = "pruliCreateThread";
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (function == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Thread function must not be null", nullptr);
  const int result = glueCreateThread(view->ctx, function, argument);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to create the thread", nullptr);
  return 0;
}

}  // extern "C"
