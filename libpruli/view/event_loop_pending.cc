// The event loop's delivery services until the loop is linked in: each one
// refuses with 95, so that nothing reports an event as delivered that no
// handler saw.
#include "glue/glue.h"
#include "log/log.h"
#include "view/view_events.h"

extern "C" {

void event_loop_pending_function(void) {}

int call_event_handler(svgml* view, int32_t source, int32_t target, int64_t time, int event, int32_t x, int32_t y,
                       int32_t z) {
  return PRULI_FATAL(kPruliNotSupported, "No event loop", "call_event_handler", nullptr);
}

int post_event_handler(svgml* view, int32_t source, int32_t target, int64_t time, int event, int32_t x, int32_t y,
                       int32_t z) {
  return PRULI_FATAL(kPruliNotSupported, "No event loop", "post_event_handler", nullptr);
}

int flush_event_queue(void* events) { return 0; }  // nothing can have been queued

int send_error_event(svgml* view, int32_t element, int64_t time, int event, int32_t x, int32_t y, int32_t z,
                     int reserved) {
  return PRULI_FATAL(kPruliNotSupported, "No event loop", "send_error_event", nullptr);
}

int get_event_pointer_position(gluecontext* ctx, int32_t* x, int32_t* y) {
  if (x != nullptr) *x = 0;
  if (y != nullptr) *y = 0;
  return 0;
}

}  // extern "C"
