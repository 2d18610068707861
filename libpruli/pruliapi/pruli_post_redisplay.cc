// pruliPostRedisplay: asks the engine for a redraw.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_post_redisplay_function(void) {}

extern "C" {

int pruliPostRedisplay(svgml* view) {
  static constexpr char kFunction[] = "pruliPostRedisplay";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  gluePostRedisplay(view->ctx);
  return 0;
}

}  // extern "C"
