// pruliGetTroveNameByIndex: the name of the trove value at an index.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "trove/trove.h"

// Finds the view's trove and asks it for the name at an index.
extern "C" void pruli_get_trove_name_by_index_function(void) {}

extern "C" {

const char* pruliGetTroveNameByIndex(svgml* view, int index) {
  static constexpr char kFunction[] = "pruliGetTroveNameByIndex";
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  // Only the lower bound is checked here; an index past the last value goes on to
  // get_trove_name_by_index, whose answer is returned unchanged.
  if (index < 0)
    return PRULI_API_FAIL(kPruliInvalid, "Index must not be negative", nullptr), nullptr;
  return get_trove_name_by_index(store, index);
}

}  // extern "C"
