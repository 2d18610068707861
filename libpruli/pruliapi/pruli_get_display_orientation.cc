// pruliGetDisplayOrientation: 1 when the display is turned by 180 degrees.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

// Reads the turned-display feature from the view's context and reduces any nonzero answer to 1. An
// invalid view is reported and gives 0, the same as an unturned display.
extern "C" void pruli_get_display_orientation_function(void) {}

extern "C" {

int pruliGetDisplayOrientation(svgml* view) {
  static constexpr char kFunction[] = "pruliGetDisplayOrientation";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  return glueIsEnabled(view->ctx, kGlueFeatureTurnedDisplay) != 0 ? 1 : 0;
}

}  // extern "C"
