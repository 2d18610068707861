// A view's event timers and pointer captures: this build has neither, so
// there is nothing to release.
#include "view/view_events.h"

extern "C" {

void event_timers_pending_function(void) {}

int cancel_event_timers(svgml* view) { return 0; }
int cancel_event_pointer_captures(svgml* view) { return 0; }

}  // extern "C"
