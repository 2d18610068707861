// pruliIsTroveValueUsedByIndex: whether a trove slot is in use.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "trove/trove.h"

// Finds the view's trove and asks whether the slot at the index is in use.
extern "C" void pruli_is_trove_value_used_by_index_function(void) {}

extern "C" {

int pruliIsTroveValueUsedByIndex(svgml* view, int index) {
  static constexpr char kFunction[] = "pruliIsTroveValueUsedByIndex";
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  // Valid indexes run from 0 to kTroveCapacity - 1; others report an error and give 0, the same
  // answer as a free slot.
  if (index < 0 || index >= kTroveCapacity) {
    return PRULI_API_FAIL(kPruliInvalid, "Trove index out of range", nullptr), 0;
  }
  return is_trove_value_used_by_index(store, index) != 0 ? 1 : 0;
}

}  // extern "C"
