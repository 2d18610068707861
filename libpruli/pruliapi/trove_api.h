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

// The body of the value-listener calls named `function`: checks the name
// and the element, registers the value and applies `change` to the element
// and the value's id. `tolerated` (already listening, not listening) passes
// back as it is; any other failure is reported as `failure`.
int ChangeValueListener(svgml* view, uint32_t element, const char* name, const char* function,
                        int (*change)(svgml* view, uint32_t widget, int id), int tolerated,
                        const char* failure);

}  // namespace pruliapi
