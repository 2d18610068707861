// pruliSetCustomColors: installs the custom colours that colour words 0xF00000nn name.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_set_custom_colors_function(void) {}

extern "C" {

int pruliSetCustomColors(svgml* view, const glue_custom_color* colors, int count) {
  static constexpr char kFunction[] = "pruliSetCustomColors";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), kPruliInvalid;
  const int result = glueSetCustomColors(view->ctx, colors, count, 1);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set custom colours", nullptr);
  return 0;
}

}  // extern "C"
