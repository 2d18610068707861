// pruliRegisterTroveCallback: the view's trove callback and its user data.
#include "pruliapi/frame.h"
#include "svgml/svgml_trove.h"

extern "C" void pruli_register_trove_callback_function(void) {}

extern "C" {

int pruliRegisterTroveCallback(svgml* view, svgml_trove_callback callback, void* user_data) {
  static constexpr char kFunction[] = "pruliRegisterTroveCallback";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  if (callback == nullptr && user_data != nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "User data without a callback", nullptr);
  }
  const int result = register_svgml_trove_callback(view, callback, user_data);
  if (result == 0 || result == kPruliAlreadySet) return result;
  return PRULI_API_FAIL(result, "Failed to register trove callback", nullptr);
}

}  // extern "C"
