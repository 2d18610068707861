// pruliSetTroveValue: stores a trove value (modes 1 and 2 as given, any other as 0).
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "trove/trove.h"

extern "C" void pruli_set_trove_value_function(void) {}

extern "C" {

int pruliSetTroveValue(svgml* view, const char* name, const trove_value_block* value, int mode) {
  static constexpr char kFunction[] = "pruliSetTroveValue";
  if (name == nullptr || name[0] == '\0' || value == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "Name and value must not be null", nullptr);
  }
  if (value->type == kTroveUndefined) {
    return PRULI_API_FAIL(kPruliInvalid, "Value type is not defined", name);
  }
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (mode != kTroveSetAlways && mode != kTroveSetSilently) mode = kTroveSetIfChanged;
  const int result = set_trove_value(store, name, value, mode, nullptr);
  if (result == 0 || result == kPruliNotPermitted) return result;
  return PRULI_API_FAIL(result, "Failed to set trove value", name);
}

}  // extern "C"
