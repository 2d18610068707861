// pruliSetCustomEvents: installs the engine's custom event names.
#include "pruliapi/frame.h"

extern "C" void pruli_set_custom_events_function(void) {}

extern "C" {

int pruliSetCustomEvents(svgml* view, const glue_custom_event* entries, int count) {
  static constexpr char kFunction[] = "pruliSetCustomEvents";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (count < 0 || (count > 0 && entries == nullptr))
    return PRULI_API_FAIL(kPruliInvalid, "Invalid custom event list", nullptr);
  int result = glueSetCustomEvents(view->ctx, entries, count);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set custom events", nullptr);
  return 0;
}

}  // extern "C"
