// pruliUnloadView2: unloads a view (flag 0: with the unload option 0x80000), then signals
// redisplay.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_unload_view2_function(void) {}

extern "C" {

int pruliUnloadView2(svgml* view, int flag) {
  static constexpr char kFunction[] = "pruliUnloadView2";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  gluecontext* ctx = view->ctx;
  const int result = unload_svgml_view(view, flag != 0 ? 0u : pruliapi::kUnloadOption);
  if (result != 0) return PRULI_API_FAIL(result, "unloading of the view failed", nullptr);
  const int signalled = glueSignalMainThread(ctx, pruliapi::kSignalRedisplay);
  if (signalled != 0) {
    return pruliapi::Fail(__FILE__, __LINE__, signalled, "Signal main thread failed", nullptr,
                          kFunction);
  }
  return 0;
}

}  // extern "C"
