// pruliSetWidgetState: "setstate" with the engine state of a public state.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_state_function(void) {}

extern "C" {

int pruliSetWidgetState(svgml* view, uint32_t widget, int32_t state, int animate) {
  static constexpr char kFunction[] = "pruliSetWidgetState";
  pruliapi::Enter(view, kFunction);
  uint32_t target = pruliapi::WidgetOffset(view, widget, false, kFunction);
  if (target == SVGML_NO_OFFSET) return kPruliInvalid;
  // Public states 2-9 are the engine's 20-27, 99 its custom state 30;
  // application states from 100 pass unchanged.
  int32_t engine_state = state >= 2 && state <= 9 ? state + 18
                         : state == 99            ? 30
                         : state >= 100           ? state
                                                  : 0;
  if (engine_state == 0)
    return PRULI_API_FAIL(kPruliInvalid, "Invalid widget state", pruliapi::IdAt(view, target));
  int result = pruliapi::Request(view, target, pruliapi::kRequestSetState, PRULI_UNDEFINED,
                                 pruliapi::AnimationMode(animate), engine_state);
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to set the state", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
