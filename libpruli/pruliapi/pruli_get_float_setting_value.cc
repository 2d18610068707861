// pruliGetFloatSettingValue: settings 2 and 3, the engine's float values 15 and 20.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_get_float_setting_value_function(void) {}

extern "C" {

int pruliGetFloatSettingValue(svgml* view, int32_t setting, float* out_value) {
  static constexpr char kFunction[] = "pruliGetFloatSettingValue";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), kPruliInvalid;
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (setting == 2) {
    *out_value = glueGetFloatValue(view->ctx, 15);
  } else if (setting == 3) {
    *out_value = glueGetFloatValue(view->ctx, 20);
  } else {
    return PRULI_API_FAIL(kPruliInvalid, "Unknown setting", nullptr);
  }
  return 0;
}

}  // extern "C"
