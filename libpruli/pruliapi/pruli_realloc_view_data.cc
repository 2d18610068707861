// pruliReallocViewData: a block of the view's data heap resized.
#include "pruliapi/frame.h"
#include "svgml/view_data.h"

extern "C" void pruli_realloc_view_data_function(void) {}

extern "C" {

uint32_t pruliReallocViewData(svgml* view, uint32_t handle, int32_t size) {
  static constexpr char kFunction[] = "pruliReallocViewData";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  }
  return datahandle2uint(realloc_view_data(view, uint2datahandle(handle), size));
}

}  // extern "C"
