// pruliGetTroveValueById: a trove value by its id.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "trove/trove.h"

// Follows the same steps as pruliGetTroveValue, with an integer id as the key.
extern "C" void pruli_get_trove_value_by_id_function(void) {}

extern "C" {

int pruliGetTroveValueById(svgml* view, int id, trove_value_block* out_value) {
  static constexpr char kFunction[] = "pruliGetTroveValueById";
  // The block is emptied before the view is looked up, so an invalid view does not leave old
  // contents in it.
  if (out_value != nullptr) *out_value = trove_value_block{};
  if (out_value == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "Name or value must not be null", nullptr);
  }
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  const int result = get_trove_value_by_id(store, id, out_value);
  // An unknown id gives kPruliNotFound silently; callers must still test for it.
  if (result == 0 || result == kPruliNotFound) return result;
  return PRULI_API_FAIL(result, "Failed to get trove value", nullptr);
}

}  // extern "C"
