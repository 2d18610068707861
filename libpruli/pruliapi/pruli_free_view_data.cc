// pruliFreeViewData: frees a block of the view's data heap.
#include "pruliapi/frame.h"
#include "svgml/view_data.h"

extern "C" void pruli_free_view_data_function(void) {}

extern "C" {

void pruliFreeViewData(svgml* view, uint32_t handle) {
  static constexpr char kFunction[] = "pruliFreeViewData";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
    return;
  }
  free_view_data(view, uint2datahandle(handle));
}

}  // extern "C"
