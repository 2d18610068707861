#pragma once

// What the element timer functions share.

#include <stdint.h>

#include "svgml/svgml_types.h"

namespace pruliapi {

// The body of the element timer calls named `function`: inside event
// processing, on a valid view, for the view (element 0) or a real element,
// sets timer `timer_id` to `interval` (negative: a clock-aligned period) from
// `source` (kTimerSourceApplication, kTimerSourceSystem).
int SetElementTimer(svgml* view, uint32_t element, int32_t interval, int32_t timer_id, int source,
                    const char* function);

}  // namespace pruliapi
