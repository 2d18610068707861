// The event loop's delivery services as the view tests see them: every
// request is recorded in view_testing::Loop.
#include "view/view_test_support.h"

using view_testing::Event;
using view_testing::Loop;

extern "C" {

int call_event_handler(svgml* view, int32_t source, int32_t target, int64_t time, int event, int32_t x, int32_t y,
                       int32_t z) {
  Event e{view, source, target, event, x, y, z};
  Loop::Get().calls.push_back(e);
  if (Loop::Get().on_call) Loop::Get().on_call(e);
  return Loop::Get().call_result;
}

int post_event_handler(svgml* view, int32_t source, int32_t target, int64_t time, int event, int32_t x, int32_t y,
                       int32_t z) {
  Loop::Get().posts.push_back(Event{view, source, target, event, x, y, z});
  return 0;
}

int flush_event_queue(void* events) {
  Loop::Get().flushes++;
  return 0;
}

int send_error_event(svgml* view, int32_t element, int64_t time, int event, int32_t x, int32_t y, int32_t z,
                     int reserved) {
  Loop::Get().errors.push_back(Event{view, 1, element, event, x, y, z});
  return 0;
}

int get_event_pointer_position(gluecontext* ctx, int32_t* x, int32_t* y) {
  *x = Loop::Get().pointer_x;
  *y = Loop::Get().pointer_y;
  return 0;
}

}  // extern "C"
