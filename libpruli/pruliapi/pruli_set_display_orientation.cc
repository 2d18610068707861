// pruliSetDisplayOrientation: 1 turns the display by 180 degrees, 0 back; other values change
// nothing.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_set_display_orientation_function(void) {}

extern "C" {

int pruliSetDisplayOrientation(svgml* view, int32_t orientation) {
  static constexpr char kFunction[] = "pruliSetDisplayOrientation";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), kPruliInvalid;
  if (orientation == 0 || orientation == 1) {
    glueEnable(view->ctx, kGlueFeatureTurnedDisplay, orientation);
  }
  return 0;
}

}  // extern "C"
