#pragma once

// What the drawing-context functions share: the current graphics state of
// a context and the line-cap keywords it stores.

#include "svgml/svgml_drawing_context.h"

namespace pruliapi {

inline constexpr int8_t kCapButt = 68;
inline constexpr int8_t kCapRound = 69;
// Font sizes from this one up are refused.
inline constexpr uint32_t kFontSizeLimit = 32768;

inline svgml_drawing_state& CurrentState(svgml_drawing* context) {
  return context->states[context->index];
}

}  // namespace pruliapi
