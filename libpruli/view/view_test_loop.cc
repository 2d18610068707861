// The event loop's delivery services as the view tests see them: every
// request is recorded in view_testing::Loop. Linked ahead of the engine
// library, these take the place of the loop's own.
#include "view/view_test_support.h"

using view_testing::Event;
using view_testing::Loop;

extern "C" {

int call_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event,
                       int32_t x, intptr_t y, intptr_t z) {
  Event e{view, static_cast<int32_t>(source), static_cast<int32_t>(target), static_cast<int>(event),
          x,    static_cast<int32_t>(y),      static_cast<int32_t>(z)};
  Loop::Get().calls.push_back(e);
  if (Loop::Get().on_call) Loop::Get().on_call(e);
  return Loop::Get().call_result;
}

int send_system_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x,
                      int32_t y, int32_t z, int reserved) {
  Event e{view, 1, static_cast<int32_t>(element), static_cast<int>(event), x, y, z};
  Loop::Get().calls.push_back(e);
  if (Loop::Get().on_call) Loop::Get().on_call(e);
  return Loop::Get().call_result;
}

int post_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event,
                       int32_t x, intptr_t y, intptr_t z) {
  Loop::Get().posts.push_back(Event{view, static_cast<int32_t>(source),
                                    static_cast<int32_t>(target), static_cast<int>(event), x,
                                    static_cast<int32_t>(y), static_cast<int32_t>(z)});
  return 0;
}

int flush_event_queue(event_context* events) {
  Loop::Get().flushes++;
  return 0;
}

int send_error_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x,
                     int32_t y, int32_t z, int reserved) {
  Loop::Get().errors.push_back(
      Event{view, 1, static_cast<int32_t>(element), static_cast<int>(event), x, y, z});
  return 0;
}

// The views here run no timers and hold no captures.
int cancel_event_timers(svgml* view) { return 0; }
int cancel_event_pointer_captures(svgml* view) { return 0; }

}  // extern "C"
