// Stand-ins for the services of view_services.h whose modules are not built
// yet: each does the part the event loop relies on, and answers 95 where
// real work would be needed. Remove a function here when its module
// provides it.
#include "event/view_services.h"

#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"

extern "C" {

// The engine's display hook: one frame.
int display_event(gluecontext* ctx, int64_t time) { return glueRender(ctx, time); }

int draw_callback(gluecontext* ctx, int64_t time) { return display_callback(ctx, time); }

}  // extern "C"
