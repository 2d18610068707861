// pruliJavaApplicationCallback: the view callback of host views; hands the
// element, the event's name and its three arguments to the host's
// application callback (the context and the time are not passed).
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_java_application_callback_function(void) {}

extern "C" {

int pruliJavaApplicationCallback(svgml* view, uint32_t element, void* context, int64_t time,
                                 int event, int32_t x, intptr_t y, intptr_t z) {
  (void)context;
  (void)time;
  gluecontext* ctx = view != nullptr ? view->ctx : nullptr;
  (void)glueCallJavaApplicationCallback(ctx, view, element, pruliGetEventName(view, event), x, y,
                                        z);
  return 0;
}

}  // extern "C"
