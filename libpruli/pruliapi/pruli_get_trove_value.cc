// pruliGetTroveValue: a trove value by name.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "trove/trove.h"

// Clears the caller's block, checks the arguments, then looks the name up in the view's trove.
extern "C" void pruli_get_trove_value_function(void) {}

extern "C" {

int pruliGetTroveValue(svgml* view, const char* name, trove_value_block* out_value) {
  static constexpr char kFunction[] = "pruliGetTroveValue";
  // Clearing comes first, so a refused name or view leaves an empty block.
  if (out_value != nullptr) *out_value = trove_value_block{};
  if (out_value == nullptr || name == nullptr || name[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Name or value must not be null", nullptr);
  }
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = get_trove_value(store, name, out_value);
  // A missing name is returned as kPruliNotFound without an error report; other failures are
  // reported with the name.
  if (result == 0 || result == kPruliNotFound) return result;
  return PRULI_API_FAIL(result, "Failed to get trove value", name);
}

}  // extern "C"
