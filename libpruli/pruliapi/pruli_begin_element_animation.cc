// pruliBeginElementAnimation: starts an animation element now.
#include "event/event_context.h"
#include "pruliapi/anim.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_buffer.h"

// Starts one animation element at the current event time, with no triggering event and no start
// flags. The target is resolved first, because the kind check needs the record at its offset.
extern "C" void pruli_begin_element_animation_function(void) {}

extern "C" {

int pruliBeginElementAnimation(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliBeginElementAnimation";
  pruliapi::Enter(view, kFunction);
  uint32_t offset = pruliapi::AnimationTarget(view, element, kFunction);
  if (offset == SVGML_NO_OFFSET) return kPruliInvalid;
  // Other elements are refused here, so a caller cannot start a shape's animations by naming the
  // shape itself.
  if (!pruliapi::IsAnimationKind(get_svgml_elem(view, offset, 0)))
    return PRULI_API_FAIL(kPruliInvalid, "Element must be an animation element", nullptr);
  int64_t now = event_resolve_time(view->ctx, EVENT_TIME_NOW);
  int result = start_svgml_animation(view, offset, now, 0, 0);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to animate", pruliapi::IdAt(view, offset));
  return 0;
}

}  // extern "C"
