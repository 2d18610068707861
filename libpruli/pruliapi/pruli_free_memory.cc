// pruliFreeMemory: frees a block of pruliAllocMemory.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_free_memory_function(void) {}

extern "C" {

void pruliFreeMemory(svgml* view, void* block) {
  static constexpr char kFunction[] = "pruliFreeMemory";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
    return;
  }
  if (block != nullptr) glueFreeMemory(view->ctx, block);
}

}  // extern "C"
