// pruliGetSettingValue: setting 1, the hour format (12 or 24; 0 for another stored value).
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_get_setting_value_function(void) {}

extern "C" {

int pruliGetSettingValue(svgml* view, int32_t setting, int32_t* out_value) {
  static constexpr char kFunction[] = "pruliGetSettingValue";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), kPruliInvalid;
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (setting != pruliapi::kSettingHourFormat) {
    return PRULI_API_FAIL(kPruliInvalid, "Unknown setting", nullptr);
  }
  const int32_t format = glueGetValue(view->ctx, pruliapi::kValueHourFormat);
  *out_value = format == 12 || format == 24 ? format : 0;
  return 0;
}

}  // extern "C"
