#pragma once

// What the trove functions share: the engine's trove of a view, the change
// event they read and the element check of the value listeners.

#include <stdint.h>

#include "svgml/svgml_types.h"
#include "trove/trove.h"

namespace pruliapi {

// The public "change" event and the flags of a trove change (bit 24 alone).
inline constexpr int32_t kChangeEvent = 33;
inline constexpr uint32_t kTroveChangeFlags = 0x1000000u;
inline constexpr char kListenerElement[] = "Element must be valid element type";

// The trove of the view's engine; null for an invalid view or an engine
// without one.
trove* TroveOf(svgml* view);
// A real element of the view (no pseudo-element) that can listen to trove
// values, with its offset.
bool IsListeningElement(svgml* view, uint32_t element, uint32_t* out_offset);

}  // namespace pruliapi
