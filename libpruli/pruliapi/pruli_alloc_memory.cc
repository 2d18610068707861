// pruliAllocMemory: a block of the application's memory pool.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

// Takes a block from the application pool of the view's engine context. A size of 0 or less skips
// the allocator and ends like an exhausted pool, with kPruliNoMemory reported and null returned.
extern "C" void pruli_alloc_memory_function(void) {}

extern "C" {

void* pruliAllocMemory(svgml* view, int32_t size) {
  static constexpr char kFunction[] = "pruliAllocMemory";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  void* block = size > 0 ? glueAllocMemory(view->ctx, pruliapi::kApplicationMemory, size) : nullptr;
  if (block == nullptr) return PRULI_API_FAIL(kPruliNoMemory, "Out of memory", nullptr), nullptr;
  return block;
}

}  // extern "C"
