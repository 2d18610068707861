#pragma once

// The animation functions of the API: the element checks they share.

#include <stdint.h>

#include "svgml/svgml_types.h"

namespace pruliapi {

// The offset of a real element after the view and handle checks (null, the
// pseudo-elements and unresolvable handles are reported); SVGML_NO_OFFSET
// after a report.
uint32_t AnimationTarget(svgml* view, uint32_t element, const char* function);
bool IsAnimationKind(const svgelement* element);

}  // namespace pruliapi
