#pragma once

// What the view lifecycle and the data bindings use of the event loop:
// synchronous delivery and posting of events, draining the event queue, the
// "error" event, the last pointer position, and releasing a view's event
// timers and pointer captures. Sources and targets are element offsets or
// the codes 1 (the engine), 2 (the view) and 3 (the host's system callback).

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Markup event codes used here.
enum {
  kEventActivate = 17,
  kEventFinish = 34,
  kEventLoad = 35,
  kEventUnload = 36,
  kEventReload = 37,
  kEventError = 50,
  kEventSignal = 51,
  kEventChange = 54,
  kEventSetValue = 58,
};

// Source and target codes.
enum {
  kEventFromEngine = 1,
  kEventToView = 2,
};

int call_event_handler(svgml* view, int32_t source, int32_t target, int64_t time, int event, int32_t x, int32_t y,
                       int32_t z);
int post_event_handler(svgml* view, int32_t source, int32_t target, int64_t time, int event, int32_t x, int32_t y,
                       int32_t z);
int flush_event_queue(void* events);
int send_error_event(svgml* view, int32_t element, int64_t time, int event, int32_t x, int32_t y, int32_t z,
                     int reserved);
// The last pointer position in view coordinates (0, 0 before any).
int get_event_pointer_position(gluecontext* ctx, int32_t* x, int32_t* y);

int cancel_event_timers(svgml* view);
int cancel_event_pointer_captures(svgml* view);

#ifdef __cplusplus
}
#endif
