// pruliPrintHandleUsage: the usage line and the lists of handles.
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_print_handle_usage_function(void) {}

extern "C" {

int pruliPrintHandleUsage(svgml* view) {
  static constexpr char kFunction[] = "pruliPrintHandleUsage";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  int result = print_xml_elem_handles_usage(view->ctx, "Handle usage");
  if (result != 0) return result;
  return print_xml_elem_handles(view->ctx);
}

}  // extern "C"
