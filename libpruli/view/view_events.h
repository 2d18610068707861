#pragma once

// What the view lifecycle and the data bindings use of the event loop:
// synchronous delivery and posting of events, draining the event queue, the
// "error" event and the last pointer position (event/), and releasing a
// view's event timers and pointer captures.

#include <stdint.h>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "event/event_timers.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Markup event codes used here beside the loop's own.
enum { kMarkupActivate = 17 };

#ifdef __cplusplus
}
#endif
