// pruliSetApplicationTimer: an application timer of an element (0: the view).
#include "event/event_timers.h"
#include "pruliapi/frame.h"
#include "pruliapi/timer_api.h"

extern "C" void pruli_set_application_timer_function(void) {}

extern "C" {

int pruliSetApplicationTimer(svgml* view, uint32_t element, int32_t interval, int32_t timer_id) {
  return pruliapi::SetElementTimer(view, element, interval, timer_id, kTimerSourceApplication,
                                   "pruliSetApplicationTimer");
}

}  // extern "C"
