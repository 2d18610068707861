// pruliReallocMemory: a block of the application's memory pool, resized.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_realloc_memory_function(void) {}

extern "C" {

void* pruliReallocMemory(svgml* view, void* block, int32_t size) {
  static constexpr char kFunction[] = "pruliReallocMemory";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  void* moved =
      size > 0 ? glueReallocMemory(view->ctx, pruliapi::kApplicationMemory, block, size) : nullptr;
  if (moved == nullptr) return PRULI_API_FAIL(kPruliNoMemory, "Out of memory", nullptr), nullptr;
  return moved;
}

}  // extern "C"
