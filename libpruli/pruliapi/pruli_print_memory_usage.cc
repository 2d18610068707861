// pruliPrintMemoryUsage: the engine's memory report.
#include "pruliapi/frame.h"

extern "C" void pruli_print_memory_usage_function(void) {}

extern "C" {

int pruliPrintMemoryUsage(svgml* view, int option, int limit) {
  static constexpr char kFunction[] = "pruliPrintMemoryUsage";
  // The engine context owns the report's options.
  (void)option;
  (void)limit;
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = gluePrintMemoryUsage(view->ctx);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to print memory usage", nullptr);
  return 0;
}

}  // extern "C"
