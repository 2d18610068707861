// pruliIsAnimationElement: whether an element's kind is an animation.
#include "pruliapi/anim.h"
#include "pruliapi/frame.h"

extern "C" void pruli_is_animation_element_function(void) {}

extern "C" {

int pruliIsAnimationElement(svgml* view, uint32_t element) {
  if (element <= PRULI_RESERVED_ELEMENT || !pruliapi::HasElements(view)) return 0;
  return pruliapi::IsAnimationKind(pruliapi::Resolve(view, element, nullptr)) ? 1 : 0;
}

}  // extern "C"
