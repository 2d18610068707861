// pruliAllocViewData: a new block of the view's data heap.
#include "pruliapi/frame.h"
#include "svgml/view_data.h"

// Allocates in the view's data heap and returns the handle as a plain integer. The view must also
// have its record, and a size of 0 or less is reported and answered with 0.
extern "C" void pruli_alloc_view_data_function(void) {}

extern "C" {

uint32_t pruliAllocViewData(svgml* view, int32_t size) {
  static constexpr char kFunction[] = "pruliAllocViewData";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  }
  if (size <= 0) return PRULI_API_FAIL(kPruliInvalid, "Size must be above 0", nullptr), 0;
  return datahandle2uint(alloc_view_data(view, size));
}

}  // extern "C"
