// pruliLoadView: a new view from markup at an href, read pending.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_load_view_function(void) {}

extern "C" {

int pruliLoadView(svgml* view, void* user_data, svgml_view_callback callback,
                  svgml_script_event_callback script_callback, const char* href) {
  static constexpr char kFunction[] = "pruliLoadView";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (href == nullptr || href[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kEmptyHref, nullptr);
  }
  const int result =
      load_svgml_view(view, user_data, callback, script_callback, href, pruliapi::kLoadFlags);
  if (result != 0) return PRULI_API_FAIL(result, "Loading of the view failed", href);
  return 0;
}

}  // extern "C"
