// The animation functions of the API: shared element checks.
#include "pruliapi/anim.h"

#include "pruliapi/frame.h"
#include "svgml/svgml_elem.h"

// Turns an element handle into a tree offset for the animation calls, reporting a bad view or
// handle on the way, and tells by a type bit whether an element is an animation.
extern "C" void anim_function(void) {}

namespace pruliapi {

uint32_t AnimationTarget(svgml* view, uint32_t element, const char* function) {
  const char* kFunction = function;
  if (!HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr), SVGML_NO_OFFSET;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, kElementNull, nullptr), SVGML_NO_OFFSET;
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, kElementSpecial, nullptr), SVGML_NO_OFFSET;
  uint32_t offset;
  // Filled in by Resolve, so it is read only once a non-null result has come back.
  if (Resolve(view, element, &offset) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr), SVGML_NO_OFFSET;
  return offset;
}

bool IsAnimationKind(const svgelement* element) {
  return element != nullptr && (element->type & SVGML_CLASS_ANIMATION) != 0;
}

}  // namespace pruliapi
