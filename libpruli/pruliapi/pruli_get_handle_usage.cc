// pruliGetHandleUsage: handles in use, their peak and the usable slots.
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_get_handle_usage_function(void) {}

extern "C" {

int pruliGetHandleUsage(svgml* view, int* out_peak, int* out_total) {
  static constexpr char kFunction[] = "pruliGetHandleUsage";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  return get_xml_elem_handle_usage(view->ctx, out_peak, out_total);
}

}  // extern "C"
