// pruliIsElementAnimating: whether an animation element is running.
#include "pruliapi/anim.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_buffer.h"

// Locates the animation's record and reads its timing state byte directly.
extern "C" void pruli_is_element_animating_function(void) {}

extern "C" {

int pruliIsElementAnimating(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliIsElementAnimating";
  pruliapi::Enter(view, kFunction);
  uint32_t offset = pruliapi::AnimationTarget(view, element, kFunction);
  if (offset == SVGML_NO_OFFSET) return 0;
  const svgelement* record = get_svgml_elem(view, offset, 0);
  // The record must reach past the state byte, or the read below would take a byte of whatever
  // follows it.
  if (!pruliapi::IsAnimationKind(record) || record->own_size <= kSvgmlTimingStateOffset) return 0;
  uint8_t state = reinterpret_cast<const uint8_t*>(record)[kSvgmlTimingStateOffset];
  // A restarting animation counts as running.
  return state == SVGML_TIMING_RUNNING || state == SVGML_TIMING_RESTART ? 1 : 0;
}

}  // extern "C"
