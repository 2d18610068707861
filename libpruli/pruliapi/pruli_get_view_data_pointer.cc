// pruliGetViewDataPointer: the address of a block of the view's data heap.
#include "pruliapi/frame.h"
#include "svgml/view_data.h"

extern "C" void pruli_get_view_data_pointer_function(void) {}

extern "C" {

void* pruliGetViewDataPointer(svgml* view, uint32_t handle) {
  static constexpr char kFunction[] = "pruliGetViewDataPointer";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  return get_view_data_pointer(view, uint2datahandle(handle), nullptr);
}

}  // extern "C"
