// pruliGetViewState: the view state word (no entry guard).
#include "pruliapi/frame.h"
#include "view/view_state.h"

extern "C" void pruli_get_view_state_function(void) {}

extern "C" {

uint32_t pruliGetViewState(svgml* view) {
  static constexpr char kFunction[] = "pruliGetViewState";
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  // The status is the low half of the state flags; the second flags word
  // is the lifecycle word.
  const uint32_t flags = view->state_flags;
  const uint32_t second = view->view_flags;
  uint32_t state = flags & 0x3u;
  if (is_svgml_visible(view) != 0) state |= 1u << 2;
  if ((second & (1u << 1)) != 0) state |= 1u << 3;
  if ((flags & ((1u << 7) | (1u << 8))) != 0 && (flags & (1u << 9)) == 0) state |= 1u << 4;
  if ((second & (1u << 16)) != 0) state |= 1u << 5;
  return state;
}

}  // extern "C"
