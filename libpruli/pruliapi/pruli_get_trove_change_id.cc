// pruliGetTroveChangeId: the id of the trove value a change event names.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "trove/trove.h"

// Filters change events: the trove itself is not read, and the id is simply the event's value
// argument.
extern "C" void pruli_get_trove_change_id_function(void) {}

extern "C" {

int pruliGetTroveChangeId(svgml* view, int32_t event, int32_t flags, int32_t value, int32_t ignored,
                          int32_t* out_id) {
  static constexpr char kFunction[] = "pruliGetTroveChangeId";
  (void)ignored;
  pruliapi::Enter(view, kFunction);
  if (out_id != nullptr) *out_id = PRULI_UNDEFINED;
  // Both the event and the complete flags word must match; an extra flag bit is enough for a
  // refusal, with out_id left at PRULI_UNDEFINED.
  if (out_id == nullptr || event != pruliapi::kChangeEvent ||
      static_cast<uint32_t>(flags) != pruliapi::kTroveChangeFlags) {
    return PRULI_API_FAIL(kPruliInvalid, "Not a trove change event", nullptr);
  }
  *out_id = value;
  return 0;
}

}  // extern "C"
